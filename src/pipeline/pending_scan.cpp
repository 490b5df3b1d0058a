#include "pipeline/pending_scan.h"

#include <mutex>
#include <utility>

namespace ravlet {
namespace {

struct RecorderSlot {
  std::mutex mutex;
  PendingScanRecorder recorder;
};

RecorderSlot& slot() {
  static RecorderSlot instance;
  return instance;
}

}  // namespace

void set_pending_scan_recorder(PendingScanRecorder recorder) {
  std::lock_guard lock(slot().mutex);
  slot().recorder = std::move(recorder);
}

void record_pending_scan(const std::string& root, PendingScan scan) {
  PendingScanRecorder recorder;
  {
    std::lock_guard lock(slot().mutex);
    recorder = slot().recorder;
  }
  if (recorder) recorder(root, std::move(scan));
}

}  // namespace ravlet
