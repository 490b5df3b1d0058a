#include "spine/parser/tree_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include <tree_sitter/api.h>

#include "platform/console.h"
#include "platform/memory.h"

namespace ravlet {
namespace {

// Each thread adds to the process's count in steps of about this much: one shared counter
// touched on every allocation would cost the parse more than its allocations do.
constexpr std::int64_t kPublishStep = std::int64_t{256} << 10;

// Enough for what tree-sitter asks for between two checks of a parse, a few hundred operations,
// and for taking the stopped parse apart, on every thread that runs short at once.
constexpr std::size_t kReserveBytes = std::size_t{32} << 20;

std::atomic<std::int64_t> process_bytes{0};

struct ThreadCount {
  std::int64_t held = 0;
  std::int64_t published = 0;  // the part of `held` already in process_bytes
  bool refused = false;
  bool armed = false;
};

// Trivially destructible, so reaching it costs no more than a plain variable.
thread_local ThreadCount thread_count;

void publish(ThreadCount& count) {
  process_bytes.fetch_add(count.held - count.published, std::memory_order_relaxed);
  count.published = count.held;
}

// What a thread has not yet published when it ends would otherwise stay out of the count.
struct PublishAtExit {
  ~PublishAtExit() { publish(thread_count); }
  void arm() {}
};
thread_local PublishAtExit publish_at_exit;

void note(std::int64_t bytes) {
  ThreadCount& count = thread_count;
  count.held += bytes;
  const std::int64_t pending = count.held - count.published;
  if (pending < kPublishStep && pending > -kPublishStep) return;
  if (!count.armed) {
    count.armed = true;
    publish_at_exit.arm();
  }
  publish(count);
}

// Blocks handed out in turn from one block taken at start; given back all, it starts over.
class Reserve {
 public:
  void create() {
    base_ = static_cast<char*>(std::malloc(kReserveBytes));
    size_ = base_ ? kReserveBytes : 0;
  }

  bool owns(const void* block) const {
    const char* at = static_cast<const char*>(block);
    return size_ > 0 && at >= base_ && at < base_ + size_;
  }

  // Null when there is not enough left.
  void* take(std::size_t size) {
    const std::size_t needed = kHeader + (size + kAlign - 1) / kAlign * kAlign;
    std::lock_guard lock(mutex_);
    if (size_ - used_ < needed) return nullptr;
    char* block = base_ + used_ + kHeader;
    std::memcpy(block - kHeader, &size, sizeof size);
    used_ += needed;
    ++live_;
    return block;
  }

  static std::size_t size_of(const void* block) {
    std::size_t size = 0;
    std::memcpy(&size, static_cast<const char*>(block) - kHeader, sizeof size);
    return size;
  }

  void give_back() {
    std::lock_guard lock(mutex_);
    if (--live_ == 0) used_ = 0;
  }

 private:
  static constexpr std::size_t kAlign = 16;
  static constexpr std::size_t kHeader = 16;

  std::mutex mutex_;
  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  std::size_t live_ = 0;
};

Reserve reserve;

void* from_reserve(std::size_t size) {
  thread_count.refused = true;
  if (void* block = reserve.take(size)) return block;
  platform::write_stderr("tree-sitter failed to allocate memory\n");
  std::abort();
}

void* counted_malloc(std::size_t size) {
  void* block = std::malloc(size);
  if (!block) return from_reserve(size);
  note(static_cast<std::int64_t>(platform::allocated_block_size(block)));
  return block;
}

void* counted_calloc(std::size_t count, std::size_t size) {
  void* block = std::calloc(count, size);
  if (!block) {
    const std::size_t bytes = count * size;
    block = from_reserve(bytes);
    std::memset(block, 0, bytes);
    return block;
  }
  note(static_cast<std::int64_t>(platform::allocated_block_size(block)));
  return block;
}

void counted_free(void* block) {
  if (!block) return;
  if (reserve.owns(block)) {
    reserve.give_back();
    return;
  }
  note(-static_cast<std::int64_t>(platform::allocated_block_size(block)));
  std::free(block);
}

void* counted_realloc(void* block, std::size_t size) {
  // A realloc to no bytes may free the block and give null, which tree-sitter would take for a block.
  size = std::max<std::size_t>(size, 1);
  if (!block) return counted_malloc(size);
  if (reserve.owns(block)) {
    void* moved = counted_malloc(size);
    std::memcpy(moved, block, std::min(size, Reserve::size_of(block)));
    counted_free(block);
    return moved;
  }
  const auto before = static_cast<std::int64_t>(platform::allocated_block_size(block));
  void* moved = std::realloc(block, size);
  if (moved) {
    note(static_cast<std::int64_t>(platform::allocated_block_size(moved)) - before);
    return moved;
  }
  // A refused realloc leaves the block as it was.
  moved = from_reserve(size);
  std::memcpy(moved, block, std::min(size, static_cast<std::size_t>(before)));
  counted_free(block);
  return moved;
}

}  // namespace

void count_tree_memory() {
  static std::once_flag counted;
  std::call_once(counted, [] {
    reserve.create();
    ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
  });
}

std::int64_t tree_bytes_of_thread() { return thread_count.held; }

std::int64_t tree_bytes_held() {
  const ThreadCount& count = thread_count;
  return process_bytes.load(std::memory_order_relaxed) + (count.held - count.published);
}

bool take_tree_allocation_refusal() { return std::exchange(thread_count.refused, false); }

}  // namespace ravlet
