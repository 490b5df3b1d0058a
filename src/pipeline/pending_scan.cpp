/*
 * Holds one process-wide pending-scan recorder behind a mutex: set_pending_scan_recorder replaces
 * it and record_pending_scan passes scans to it. Also turns crawled paths into paths relative to
 * the scan root.
 */
#include "pipeline/pending_scan.h"

#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "util/path_components.h"

namespace ravlet {
namespace {

struct RecorderSlot {
  std::mutex mutex;
  PendingScanRecorder recorder;
};

RecorderSlot& slot() {
  // A function-local static, built on first use.
  static RecorderSlot instance;
  return instance;
}

}  // namespace

std::string snapshot_path(const std::string& path, const std::string& root) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root);
  // A path outside the root is kept as given.
  if (!below) return path;
  return join_path_components(*below);
}

void set_pending_scan_recorder(PendingScanRecorder recorder) {
  std::lock_guard lock(slot().mutex);
  slot().recorder = std::move(recorder);
}

void record_pending_scan(const std::string& root, PendingScan scan) {
  PendingScanRecorder recorder;
  {
    std::lock_guard lock(slot().mutex);
    // The recorder is copied under the lock and called after it is released. An empty recorder
    // drops the scan.
    recorder = slot().recorder;
  }
  if (recorder) recorder(root, std::move(scan));
}

}  // namespace ravlet
