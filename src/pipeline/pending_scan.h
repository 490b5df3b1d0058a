#pragma once
// What a cached scan leaves for the local metrics store: the branch, the configuration hash
// and a snapshot of the files' content hashes, for the background re-check to compare with.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "util/path_order.h"

namespace ravlet {

struct PendingScan {
  std::optional<std::string> branch;
  std::uint64_t config_hash = 0;
  // Path relative to the root (the crawled path when not under it) to content hash.
  std::map<std::string, std::uint64_t, PathOrder> fingerprints;
  std::uint32_t version = 1;
};

// Receives the pending scan of a root; the metrics store installs it. Until then it is dropped.
using PendingScanRecorder = std::function<void(const std::string& root, PendingScan scan)>;
void set_pending_scan_recorder(PendingScanRecorder recorder);
void record_pending_scan(const std::string& root, PendingScan scan);

}  // namespace ravlet
