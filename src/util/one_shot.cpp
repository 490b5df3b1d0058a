#include "util/one_shot.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace ravlet {
namespace {

std::atomic<bool> one_shot_marked{false};

struct ParkedValues {
  std::mutex mutex;
  std::vector<std::unique_ptr<detail::Parked>> items;
};

// Created once and never destroyed, so nothing parked is freed at exit either.
ParkedValues& parked_values() {
  static ParkedValues* list = new ParkedValues;
  return *list;
}

}  // namespace

void mark_one_shot_process() { one_shot_marked.store(true, std::memory_order_relaxed); }
bool one_shot_process() { return one_shot_marked.load(std::memory_order_relaxed); }

namespace detail {
void park_until_exit(std::unique_ptr<Parked> parked) {
  ParkedValues& list = parked_values();
  std::lock_guard lock(list.mutex);
  list.items.push_back(std::move(parked));
}
}  // namespace detail

}  // namespace ravlet
