/*
 * Reads and hashes source files into fingerprints, compares two fingerprint maps, and parses a
 * repository while reusing the parsed facts of files whose path and content hash are already
 * cached. fingerprint_sources builds the SourceFingerprint list in parallel.
 * parse_sources_incremental diffs that list against the cache only to fill its statistics; it
 * looks up each source in the cache's entries, restores the hits, parses the misses through
 * parse_each, and returns all results in input order. RepoAnalysisCache::update then replaces the
 * cache with the scan's sources and parsed files. The timing counters are optional throughout, and
 * the clock is read only when they are given.
 */
#include "analysis_cache/incremental_parse.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <oneapi/tbb/parallel_for.h>

#include "spine/parser/parse_timing.h"

namespace ravlet {
namespace {

using Clock = platform::MonotonicClock;

}  // namespace

std::size_t SourceKeyHash::operator()(const SourceKey& key) const noexcept {
  // The content hash is multiplied by an odd 64-bit constant, wrapping modulo 2^64, before the
  // XOR, so two keys that share a path but differ in hash fall into different buckets.
  return std::hash<std::string>{}(key.path) ^ (key.content_hash * 0x9e3779b97f4a7c15ULL);
}

FingerprintMap fingerprint_map(const std::vector<SourceFingerprint>& sources) {
  // The end() hint only speeds up insertion: a source out of path order still lands in its sorted
  // place, and a repeated path keeps the later hash.
  FingerprintMap map;
  // Crawled sources come in path order, so each one belongs at the end.
  for (const SourceFingerprint& source : sources) map.insert_or_assign(map.end(), source.path, source.content_hash);
  return map;
}

// One walk over both maps side by side: they share their order.
FingerprintDiff diff_fingerprints(const FingerprintMap& old_map, const FingerprintMap& new_map) {
  FingerprintDiff diff;
  // Both maps order keys with PathOrder, so one comparator drives a single merge walk; for
  // example, old {a,b,d} and new {b,c,d} give deleted a, then b compared by hash, added c, and d
  // compared by hash.
  const FingerprintMap::key_compare before = new_map.key_comp();
  auto old_entry = old_map.begin();
  for (const auto& [path, hash] : new_map) {
    // Old paths that sort before the current new path cannot appear later in the new map, so they
    // are deletions.
    while (old_entry != old_map.end() && before(old_entry->first, path)) {
      diff.deleted.push_back(old_entry->first);
      ++old_entry;
    }
    // The old map is used up, or this path sorts before the next old path, so the path exists only
    // in the new map.
    if (old_entry == old_map.end() || before(path, old_entry->first)) {
      diff.added.push_back(path);
      continue;
    }
    if (old_entry->second != hash) {
      diff.modified.push_back(path);
    } else {
      diff.unchanged.push_back(path);
    }
    ++old_entry;
  }
  // Old paths left after the new map ends were all deleted.
  for (; old_entry != old_map.end(); ++old_entry) diff.deleted.push_back(old_entry->first);
  return diff;
}

SourceFingerprint fingerprint_text(const std::string& path, std::string content, ParseTimingCounters* timing) {
  Clock::time_point start;
  if (timing) start = Clock::now();
  const std::uint64_t hash = content_hash(content);
  if (timing) add_elapsed(timing->hash, start);
  return SourceFingerprint{path, std::move(content), hash};
}

Expected<SourceFingerprint> fingerprint_source(const std::string& path, ParseTimingCounters* timing) {
  Clock::time_point start;
  if (timing) start = Clock::now();
  Expected<std::string> content = read_source_text(path);
  // A read failure returns before any time is recorded.
  if (!content) return std::move(content).error();
  // This covers only the read, because fingerprint_text records the hashing separately.
  if (timing) add_elapsed(timing->read, start);
  return fingerprint_text(path, std::move(*content), timing);
}

Expected<std::vector<SourceFingerprint>> fingerprint_sources(const std::vector<std::string>& paths,
                                                             ParseTimingCounters* timing) {
  return fingerprint_sources(paths, {}, timing);
}

Expected<std::vector<SourceFingerprint>> fingerprint_sources(const std::vector<std::string>& paths,
                                                             std::vector<std::optional<std::string>> texts,
                                                             ParseTimingCounters* timing) {
  // The vector is sized up front, so each parallel task writes only its own slot and the vector
  // never reallocates.
  std::vector<std::optional<Expected<SourceFingerprint>>> results(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(), [&](std::size_t index) {
    // texts may be shorter than paths, or empty; a missing or empty entry makes the task read the
    // file from disk.
    if (index < texts.size() && texts[index]) {
      results[index].emplace(fingerprint_text(paths[index], std::move(*texts[index]), timing));
    } else {
      results[index].emplace(fingerprint_source(paths[index], timing));
    }
  });
  std::vector<SourceFingerprint> sources;
  sources.reserve(paths.size());
  // Results are checked in input order, so the failure returned is the first by position, not the
  // first to finish; every path has been fingerprinted by this point.
  for (std::optional<Expected<SourceFingerprint>>& result : results) {
    if (!*result) return std::move(*result).error();
    sources.push_back(std::move(**result));
  }
  return sources;
}

void RepoAnalysisCache::update(const std::vector<SourceFingerprint>& sources, const std::vector<SourceFile>& parsed) {
  // The fingerprints cover every source, while entries below hold only the files that parsed.
  fingerprints = fingerprint_map(sources);
  // The map is built fresh and swapped in, so entries for deleted or changed files are dropped.
  std::unordered_map<SourceKey, CachedSource, SourceKeyHash> fresh;
  fresh.reserve(parsed.size());
  for (const SourceFile& file : parsed) {
    SourceKey key{file.path, file.identity.content_hash};
    fresh.insert_or_assign(std::move(key),
                           CachedSource{.facts = file.facts,
                                        .content_hash = file.identity.content_hash,
                                        .line_count = file.line_count,
                                        .language = file.language});
  }
  entries = std::move(fresh);
}

CachedParseResult parse_sources_incremental(const std::vector<SourceFingerprint>& sources,
                                            const RepoAnalysisCache& state, ParseTimingCounters* timing) {
  CachedParseResult result;
  ParseCacheStats& stats = result.stats;
  {
    // The diff only feeds the statistics; reuse is decided below by key lookup.
    FingerprintDiff diff = diff_fingerprints(state.fingerprints, fingerprint_map(sources));
    stats.added = diff.added.size();
    stats.modified = diff.modified.size();
    stats.deleted = diff.deleted.size();
    stats.unchanged = diff.unchanged.size();
    stats.changed = std::move(diff.added);
    stats.changed.insert(stats.changed.end(), std::make_move_iterator(diff.modified.begin()),
                         std::make_move_iterator(diff.modified.end()));
    stats.changed.insert(stats.changed.end(), std::make_move_iterator(diff.deleted.begin()),
                         std::make_move_iterator(diff.deleted.end()));
  }

  std::vector<std::optional<FileParseResult>> slots(sources.size());
  std::vector<std::uint32_t> to_parse;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const SourceFingerprint& source = sources[i];
    stats.total_bytes += source.content.size();
    // Reuse needs both the path and the hash to match an entry, so a file the diff counts as
    // unchanged is still parsed when it has no entry.
    auto cached = state.entries.find(SourceKey{source.path, source.content_hash});
    if (cached == state.entries.end()) {
      to_parse.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    ++stats.reused_files;
    stats.reused_bytes += source.content.size();
    const CachedSource& entry = cached->second;
    // The facts pointer is shared with the cache entry, not copied; the identity is rebuilt from
    // the cached language and hash.
    slots[i].emplace(SourceFile{
        .path = source.path,
        .identity = SourceFile::new_identity(source.path, entry.language, entry.content_hash),
        .facts = entry.facts,
        .line_count = entry.line_count,
        .language = entry.language,
    });
  }

  // The second callback gives each pending file's byte size, and the third parses that file into
  // its original slot, so the output order does not depend on the order of parsing.
  parse_each(
      to_parse.size(), [&](std::size_t k) { return std::uint64_t{sources[to_parse[k]].content.size()}; },
      [&](std::size_t k, SourceParser& parser) {
        const std::uint32_t index = to_parse[k];
        slots[index].emplace(parse_fingerprinted_source(sources[index], parser, timing));
      });

  // Results are gathered in input order: parsed files go to parsed and diagnostics to failed.
  for (std::optional<FileParseResult>& slot : slots) {
    if (!slot) {
      // Every slot is filled either by a restore or by a parse; an empty slot stops the process.
      fmt::print(stderr, "internal error: entered unreachable code: every source is restored or parsed\n");
      std::abort();
    }
    if (auto* file = std::get_if<SourceFile>(&*slot)) {
      result.outcome.parsed.push_back(std::move(*file));
    } else {
      result.outcome.failed.push_back(std::move(std::get<Diagnostic>(*slot)));
    }
  }
  return result;
}

}  // namespace ravlet
