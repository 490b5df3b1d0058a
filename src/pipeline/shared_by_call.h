#pragma once
// What the scans of one call share when it scans several roots, some inside others: what one scan
// learns of a file or folder, the scans after it take as it found it. Each file is read, checked
// and parsed once, by the first scan that meets it; each folder's source root is searched for,
// and each path resolved, once. Nothing of it depends on the root, and the tree is taken as it
// stood for the whole call.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "crawl/crawl.h"
#include "diff/scope.h"
#include "spine/graph/module_roots.h"
#include "spine/parser/parse_driver.h"

namespace ravlet {

class SharedByCall {
 public:
  // What a scan of the call made of one of its sources.
  struct KnownSource {
    FileParseResult result;
    // The hash of the file's text, when it could be read as text.
    std::optional<std::uint64_t> content_hash;
    std::uint64_t bytes = 0;
  };

  // `roots`: every root the call scans, spelled as their scans' contexts spell them. The scans
  // run one at a time, a root's before the roots inside it.
  explicit SharedByCall(std::vector<std::string> roots);
  // The parsed files go on all cores, as a scan gives back its own.
  ~SharedByCall();
  SharedByCall(const SharedByCall&) = delete;
  SharedByCall& operator=(const SharedByCall&) = delete;

  // Whether some root of the call lies inside another: else the scans share nothing worth keeping.
  bool nested() const;

  CheckedSources& checked_sources() { return checked_sources_; }
  FolderSourceRoots& source_roots() { return source_roots_; }
  // A scope without ranges that holds every path the call's narrowings resolved.
  DiffScope& resolved_paths() { return resolved_paths_; }

  // What an earlier scan of the call made of `path`.
  std::optional<KnownSource> find_source(const std::string& path) const;
  // Whether the scan of `root` keeps what it makes of its sources: only roots inside it meet them
  // again.
  bool keeps_sources_of(const std::string& root) const;
  void keep_source(const std::string& path, KnownSource known);

 private:
  std::vector<std::string> roots_;
  CheckedSources checked_sources_;
  FolderSourceRoots source_roots_;
  DiffScope resolved_paths_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, KnownSource> sources_;
};

}  // namespace ravlet
