/*
 * Keeps parsed results per repository root across scans, so a later scan can reuse them, and falls
 * back to a plain parse once work under a lock has failed abnormally. A caller first takes one
 * outer mutex to find or create the root's slot, evicting the least recently used root when the
 * map is full. It then releases that mutex and works under the root's own mutex. Running out of
 * memory leaves the map as it was, or empties a repository's state. Any other exception marks the
 * map or the repository broken, and later calls then parse without the cache.
 */
#include "analysis_cache/analysis_cache.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "config/config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "util/path_order.h"
#include "util/switch_words.h"

namespace ravlet {
// Named, not anonymous: the cache's own type holds them.
namespace cache_state {

using Clock = platform::MonotonicClock;

// A mutex that stays unusable once work under it failed abnormally.
struct GuardedRepo {
  std::mutex mutex;
  bool broken = false;
  RepoAnalysisCache state;
};

struct RepoSlot {
  std::shared_ptr<GuardedRepo> repo;
  Clock::time_point last_used;
};

// Keys compare component by component, so "a//b" and "a/b" are one root, but a relative and an
// absolute spelling of one directory are two.
struct RootHash {
  // Empty parts between slashes are skipped, so "a//b" and "a/b/" both hash as the parts "a" then
  // "b". Keys that RootEqual finds equal must hash alike, or the map would not find them.
  std::size_t operator()(const std::string& root) const noexcept {
    std::size_t hash = 0;
    std::string_view rest = root;
    while (!rest.empty()) {
      std::size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      if (!part.empty()) hash = hash * 31 + std::hash<std::string_view>{}(part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    return hash;
  }
};

struct RootEqual {
  bool operator()(const std::string& left, const std::string& right) const noexcept {
    return compare_paths(left, right) == 0;
  }
};

}  // namespace cache_state

namespace {

using cache_state::Clock;
using cache_state::GuardedRepo;
using cache_state::RepoSlot;

// The stats stay empty, since nothing is reused.
CachedParseResult parse_without_cache(const std::vector<SourceFingerprint>& sources, ParseTimingCounters* timing) {
  return CachedParseResult{.outcome = parse_fingerprinted_sources(sources, timing), .stats = {}};
}

}  // namespace

struct AnalysisCache::Repositories {
  std::mutex mutex;
  bool broken = false;
  std::unordered_map<std::string, RepoSlot, cache_state::RootHash, cache_state::RootEqual> repos;
};

AnalysisCache::AnalysisCache() : repositories_(std::make_unique<Repositories>()) {}

AnalysisCache::~AnalysisCache() = default;

// The environment switch decides only when switch_position reads it as on or off; an unrecognised
// word falls back to the config setting.
bool analysis_cache_enabled(const Config& config, const std::optional<std::string>& environment_switch) {
  if (environment_switch) {
    if (std::optional<bool> position = switch_position(*environment_switch)) return *position;
  }
  return config.cache.enabled;
}

CachedParseResult parse_sources_cached(AnalysisCache& kept, const std::string& root,
                                       const std::vector<SourceFingerprint>& sources,
                                       ParseTimingCounters* timing) {
  AnalysisCache::Repositories& cache = *kept.repositories_;
  std::shared_ptr<GuardedRepo> repo;
  {
    std::unique_lock lock(cache.mutex);
    if (cache.broken) {
      lock.unlock();
      platform::write_stderr("[ravlet] analysis cache unavailable; parsing without cache\n");
      return parse_without_cache(sources, timing);
    }
    try {
      const Clock::time_point now = Clock::now();
      auto found = cache.repos.find(root);
      if (found != cache.repos.end()) {
        found->second.last_used = now;
        repo = found->second.repo;
      } else {
        // The oldest last_used is found by a linear scan over at most kMaxCachedRepositories
        // slots. An evicted repository that another scan still holds through its shared_ptr stays
        // alive until that scan drops it.
        if (cache.repos.size() >= kMaxCachedRepositories) {
          auto oldest = std::min_element(cache.repos.begin(), cache.repos.end(), [](const auto& a, const auto& b) {
            return a.second.last_used < b.second.last_used;
          });
          cache.repos.erase(oldest);
        }
        repo = std::make_shared<GuardedRepo>();
        cache.repos.emplace(root, RepoSlot{repo, now});
      }
    } catch (const std::bad_alloc&) {
      // The map is as it was: only what it could not take is missing.
      throw;
    } catch (...) {
      cache.broken = true;
      throw;
    }
  }

  // The outer mutex is already released here, so only scans of this same root wait on each other.
  std::unique_lock lock(repo->mutex);
  if (repo->broken) {
    lock.unlock();
    platform::write_stderr(fmt::format("[ravlet] analysis cache poisoned for {}; parsing without cache\n", root));
    return parse_without_cache(sources, timing);
  }
  try {
    CachedParseResult result = parse_sources_incremental(sources, repo->state, timing);
    // The stored state is updated only when no file failed; after any failure it stays as it was
    // for the next scan.
    if (result.outcome.failed.empty()) repo->state.update(sources, result.outcome.parsed);
    return result;
  } catch (const std::bad_alloc&) {
    // Running short is no fault of the cache: it starts again empty, and the next scan parses
    // every file again to fill it.
    repo->state = RepoAnalysisCache{};
    throw;
  } catch (...) {
    repo->broken = true;
    throw;
  }
}

// Counts print as reused/total pairs, for example "reused=3/10", and the line ends in a newline.
std::string format_parse_cache_line(const ParseCacheStats& stats, std::size_t sources) {
  return fmt::format("[timing] parse-cache reused={}/{} bytes={}/{} added={} modified={} deleted={} unchanged={}\n",
                     stats.reused_files, sources, stats.reused_bytes, stats.total_bytes, stats.added,
                     stats.modified, stats.deleted, stats.unchanged);
}

}  // namespace ravlet
