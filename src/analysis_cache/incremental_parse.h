#pragma once
// Content fingerprints of a repository's files, and the parse that restores every file whose
// path and content are unchanged since the repository's last fully successful scan.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "spine/parser/parse_driver.h"
#include "util/error.h"
#include "util/path_order.h"

namespace ravlet {

using FingerprintMap = std::map<std::string, std::uint64_t, PathOrder>;

// Later entries win for a repeated path.
FingerprintMap fingerprint_map(const std::vector<SourceFingerprint>& sources);

struct FingerprintDiff {
  std::vector<std::string> added;     // new map's order
  std::vector<std::string> modified;  // new map's order
  std::vector<std::string> deleted;   // old map's order
  std::vector<std::string> unchanged;  // new map's order

  bool changed() const { return !added.empty() || !modified.empty() || !deleted.empty(); }
};

FingerprintDiff diff_fingerprints(const FingerprintMap& old_map, const FingerprintMap& new_map);

// Reads the file once (valid UTF-8 only; failures carry "reading {path}") and hashes it. `timing`,
// when given, receives the read and hash time.
Expected<SourceFingerprint> fingerprint_source(const std::string& path, ParseTimingCounters* timing = nullptr);
// The same for a text already read.
SourceFingerprint fingerprint_text(const std::string& path, std::string content, ParseTimingCounters* timing = nullptr);

// Every path on the data-parallel pool, in input order; the first failure in that order.
Expected<std::vector<SourceFingerprint>> fingerprint_sources(const std::vector<std::string>& paths,
                                                             ParseTimingCounters* timing = nullptr);
// The same, hashing the text that `texts` (empty, or one entry per path) holds for a path instead
// of reading the file again.
Expected<std::vector<SourceFingerprint>> fingerprint_sources(const std::vector<std::string>& paths,
                                                             std::vector<std::optional<std::string>> texts,
                                                             ParseTimingCounters* timing = nullptr);

struct CachedSource {
  std::shared_ptr<const SourceFacts> facts;
  std::uint64_t content_hash = 0;
  std::uint32_t line_count = 0;
  Language language = Language::Python;
};

struct SourceKey {
  std::string path;
  std::uint64_t content_hash = 0;
  friend bool operator==(const SourceKey&, const SourceKey&) = default;
};

struct SourceKeyHash {
  std::size_t operator()(const SourceKey& key) const noexcept;
};

// What one repository keeps from its last fully successful scan.
struct RepoAnalysisCache {
  std::unordered_map<SourceKey, CachedSource, SourceKeyHash> entries;
  FingerprintMap fingerprints;

  // Replaces both parts with the scan's sources and parsed files.
  void update(const std::vector<SourceFingerprint>& sources, const std::vector<SourceFile>& parsed);
};

struct ParseCacheStats {
  std::vector<std::string> changed;  // added, then modified, then deleted
  std::uint64_t added = 0;
  std::uint64_t modified = 0;
  std::uint64_t deleted = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t reused_files = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t reused_bytes = 0;
};

struct CachedParseResult {
  ParseOutcome outcome;
  ParseCacheStats stats;
};

// Restores unchanged files from `state` and parses the others; `state` is not changed.
CachedParseResult parse_sources_incremental(const std::vector<SourceFingerprint>& sources,
                                            const RepoAnalysisCache& state, ParseTimingCounters* timing = nullptr);

}  // namespace ravlet
