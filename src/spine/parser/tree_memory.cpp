#include "spine/parser/tree_memory.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include <tree_sitter/api.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/console.h"
#include "platform/memory.h"

namespace ravlet {
// Named, not anonymous: the region's own type holds them.
namespace tree_heap {

// Each thread adds to the process's count in steps of about this much: one shared counter
// touched on every allocation would cost the parse more than its allocations do.
constexpr std::int64_t kPublishStep = std::int64_t{256} << 10;

// Outside a region tree-sitter only walks finished trees, whose cursors need a few kilobytes
// each; this is enough for every thread that runs short at once.
constexpr std::size_t kReserveBytes = std::size_t{4} << 20;

// A region takes memory from the system in chunks of one large page. Its first chunk is of small
// pages, so that the many small parses hold only what they touch; the chunks after it ask for a
// large page each, whose one fault costs far less than the small pages' many.
constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
// Chunks no region uses are kept for the next parses up to this many of each kind; the rest go back.
constexpr std::size_t kPooledChunks = 16;
// Blocks larger than this get a mapping of their own, given back as soon as they are freed.
constexpr std::size_t kLargestClassBytes = std::size_t{64} << 10;
constexpr std::size_t kPageBytes = 4096;

// The last four bytes before every block tell where it came from: a region's number, or one of
// these.
constexpr std::uint32_t kPlainMark = 0xFFFFFFFF;
constexpr std::uint32_t kReserveMark = 0xFFFFFFFE;
constexpr std::uint32_t kDirectMark = 0xFFFFFFFD;
constexpr std::uint32_t kLastRegionNumber = 0xFFFFFFFC;

// A region's block: its size as asked and its region's number, then the block. A free block
// keeps its link to the next free one of its size where the header was.
struct BlockHeader {
  std::uint32_t size;
  std::uint32_t region;
};
struct FreeBlock {
  FreeBlock* next;
};
static_assert(sizeof(BlockHeader) == sizeof(FreeBlock));
constexpr std::size_t kBlockHeader = sizeof(BlockHeader);

// A block outside regions (from the C library or the reserve): 16 bytes keep its alignment.
struct PlainHeader {
  std::uint64_t size;
  std::uint32_t unused;
  std::uint32_t mark;
};
constexpr std::size_t kPlainHeader = sizeof(PlainHeader);
static_assert(kPlainHeader == 16);

// A region's block with a mapping of its own, linked into its region's list.
struct DirectBlock {
  DirectBlock* previous;
  DirectBlock* next;
  std::uint64_t size;
  std::uint32_t region;
  std::uint32_t mark;
};
static_assert(sizeof(DirectBlock) == 32);

struct Chunk {
  Chunk* next;
  std::uint64_t large_pages;
};
constexpr std::size_t kChunkHeader = sizeof(Chunk);

// Block sizes, header included: every multiple of 8 up to 1 KiB (tree-sitter's nodes take nearly
// every one of them), then four sizes to each doubling.
constexpr unsigned kSmallClasses = 129;
constexpr unsigned kClasses = kSmallClasses + 24;

unsigned class_of(std::size_t footprint) {
  if (footprint <= 1024) return static_cast<unsigned>((footprint + 7) >> 3);
  const auto octave = static_cast<unsigned>(std::bit_width(footprint - 1));  // footprint <= 2^octave
  const std::size_t half = std::size_t{1} << (octave - 1);
  const std::size_t step = half >> 2;
  const auto quarter = static_cast<unsigned>((footprint - half + step - 1) / step);
  return kSmallClasses - 1 + (octave - 11) * 4 + quarter;
}

std::size_t class_bytes(unsigned size_class) {
  if (size_class < kSmallClasses) return std::size_t{size_class} << 3;
  const unsigned above = size_class - kSmallClasses;
  const std::size_t half = std::size_t{1} << (10 + above / 4);
  return half + (above % 4 + 1) * (half >> 2);
}

std::size_t direct_mapping_bytes(std::size_t size) {
  return (sizeof(DirectBlock) + size + kPageBytes - 1) / kPageBytes * kPageBytes;
}

void poison(void* data, std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(data, bytes);
#else
  (void)data;
  (void)bytes;
#endif
}

void unpoison(void* data, std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(data, bytes);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace tree_heap

using namespace tree_heap;

struct TreeHeap {
  std::uint32_t number = 0;
  char* bump = nullptr;
  char* end = nullptr;
  Chunk* chunks = nullptr;
  DirectBlock* directs = nullptr;
  std::int64_t held = 0;  // sizes asked for, less those freed
  void* jump[5] = {};     // where run() goes on when a refusal abandons its call
  FreeBlock* free[kClasses] = {};
};

namespace {

std::atomic<std::int64_t> process_bytes{0};
std::atomic<std::uint32_t> last_region_number{0};

struct ThreadState {
  std::int64_t held = 0;
  std::int64_t published = 0;  // the part of `held` already in process_bytes
  bool refused = false;
  bool armed = false;
  TreeHeap* region = nullptr;  // the region whose run() is under way on this thread
  TreeHeap* spare = nullptr;   // a heap kept for this thread's next region
};

// Trivially destructible, so reaching it costs no more than a plain variable.
thread_local ThreadState thread_state;

void publish(ThreadState& state) {
  process_bytes.fetch_add(state.held - state.published, std::memory_order_relaxed);
  state.published = state.held;
}

// What a thread has not yet published when it ends would otherwise stay out of the count.
struct AtThreadExit {
  ~AtThreadExit() {
    ThreadState& state = thread_state;
    publish(state);
    delete std::exchange(state.spare, nullptr);
  }
  void arm() {}
};
thread_local AtThreadExit at_thread_exit;

void arm_thread_exit(ThreadState& state) {
  if (state.armed) return;
  state.armed = true;
  at_thread_exit.arm();
}

void note(std::int64_t bytes) {
  ThreadState& state = thread_state;
  state.held += bytes;
  const std::int64_t pending = state.held - state.published;
  if (pending < kPublishStep && pending > -kPublishStep) return;
  arm_thread_exit(state);
  publish(state);
}

// The chunks that no region uses, of small pages and of large ones.
class ChunkPool {
 public:
  Chunk* take(bool large_pages) {
    std::lock_guard lock(mutex_);
    Kept& kept = kept_[large_pages];
    Chunk* chunk = kept.chunks;
    if (chunk) {
      kept.chunks = chunk->next;
      --kept.count;
    }
    return chunk;
  }

  // Keeps what fits under kPooledChunks and gives the rest back to the system.
  void give_back(Chunk* chunks) {
    Chunk* surplus = nullptr;
    {
      std::lock_guard lock(mutex_);
      while (chunks) {
        Chunk* next = chunks->next;
        Kept& kept = kept_[chunks->large_pages != 0];
        if (kept.count < kPooledChunks) {
          chunks->next = kept.chunks;
          kept.chunks = chunks;
          ++kept.count;
        } else {
          chunks->next = surplus;
          surplus = chunks;
        }
        chunks = next;
      }
    }
    unmap_all(surplus);
  }

  void release() {
    Chunk* chunks[2] = {};
    {
      std::lock_guard lock(mutex_);
      for (int large = 0; large < 2; ++large) chunks[large] = std::exchange(kept_[large], Kept{}).chunks;
    }
    for (Chunk* each : chunks) unmap_all(each);
  }

 private:
  struct Kept {
    Chunk* chunks = nullptr;
    std::size_t count = 0;
  };

  static void unmap_all(Chunk* chunks) {
    while (chunks) {
      Chunk* next = chunks->next;
      unpoison(chunks, kChunkBytes);
      platform::unmap_memory(chunks, kChunkBytes);
      chunks = next;
    }
  }

  std::mutex mutex_;
  Kept kept_[2];
};

ChunkPool chunk_pool;

// Blocks handed out in turn from one mapping made at start; given back all, it starts over.
class Reserve {
 public:
  void create() {
    base_ = static_cast<char*>(platform::map_memory(kReserveBytes, false));
    size_ = base_ ? kReserveBytes : 0;
  }

  // Null when there is not enough left.
  void* take(std::size_t size) {
    if (size > size_) return nullptr;
    const std::size_t needed = kPlainHeader + (size + kAlign - 1) / kAlign * kAlign;
    std::lock_guard lock(mutex_);
    if (size_ - used_ < needed) return nullptr;
    char* block = base_ + used_ + kPlainHeader;
    used_ += needed;
    ++live_;
    return block;
  }

  void give_back() {
    std::lock_guard lock(mutex_);
    if (--live_ == 0) used_ = 0;
  }

 private:
  static constexpr std::size_t kAlign = 16;

  std::mutex mutex_;
  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  std::size_t live_ = 0;
};

Reserve reserve;

PlainHeader& plain_header(void* block) { return *reinterpret_cast<PlainHeader*>(static_cast<char*>(block) - kPlainHeader); }

std::uint32_t mark_of(void* block) {
  std::uint32_t mark = 0;
  std::memcpy(&mark, static_cast<char*>(block) - sizeof mark, sizeof mark);
  return mark;
}

// ---- outside regions

void* with_plain_header(void* header, std::size_t size, std::uint32_t mark) {
  auto* block = static_cast<char*>(header) + kPlainHeader;
  plain_header(block) = PlainHeader{.size = size, .unused = 0, .mark = mark};
  note(static_cast<std::int64_t>(size));
  return block;
}

void* from_reserve(std::size_t size) {
  thread_state.refused = true;
  if (void* block = reserve.take(size)) return with_plain_header(static_cast<char*>(block) - kPlainHeader, size, kReserveMark);
  platform::write_stderr("tree-sitter failed to allocate memory\n");
  std::abort();
}

void* plain_alloc(std::size_t size) {
  void* header = size <= std::numeric_limits<std::size_t>::max() - kPlainHeader ? std::malloc(kPlainHeader + size) : nullptr;
  if (!header) return from_reserve(size);
  return with_plain_header(header, size, kPlainMark);
}

void plain_free(void* block) {
  PlainHeader& header = plain_header(block);
  note(-static_cast<std::int64_t>(header.size));
  if (header.mark == kReserveMark) {
    reserve.give_back();
  } else {
    std::free(&header);
  }
}

// ---- inside a region

// Leaves the call that run() made; nothing it made is used again.
[[noreturn]] void abandon(TreeHeap& heap) {
#if defined(__SANITIZE_ADDRESS__)
  __asan_handle_no_return();
#endif
  __builtin_longjmp(heap.jump, 1);
}

void start_chunk(TreeHeap& heap) {
  const bool large_pages = heap.chunks != nullptr;
  Chunk* chunk = chunk_pool.take(large_pages);
  if (!chunk) {
    chunk = static_cast<Chunk*>(platform::map_memory(kChunkBytes, large_pages));
    if (!chunk) abandon(heap);
    chunk->large_pages = large_pages;
    poison(reinterpret_cast<char*>(chunk) + kChunkHeader, kChunkBytes - kChunkHeader);
  }
  chunk->next = heap.chunks;
  heap.chunks = chunk;
  heap.bump = reinterpret_cast<char*>(chunk) + kChunkHeader;
  heap.end = reinterpret_cast<char*>(chunk) + kChunkBytes;
}

void* direct_alloc(TreeHeap& heap, std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() / 2) abandon(heap);
  const std::size_t bytes = direct_mapping_bytes(size);
  void* data = platform::map_memory(bytes, false);
  if (!data) {
    // What other parses gave back may be what the system is short of.
    chunk_pool.release();
    data = platform::map_memory(bytes, false);
    if (!data) abandon(heap);
  }
  auto* block = static_cast<DirectBlock*>(data);
  *block = DirectBlock{.previous = nullptr, .next = heap.directs, .size = size, .region = heap.number, .mark = kDirectMark};
  if (heap.directs) heap.directs->previous = block;
  heap.directs = block;
  heap.held += static_cast<std::int64_t>(size);
  note(static_cast<std::int64_t>(size));
  return block + 1;
}

void* region_alloc(TreeHeap& heap, std::size_t size) {
  const std::size_t footprint = kBlockHeader + std::max<std::size_t>(size, 1);
  if (footprint > kLargestClassBytes || size > kLargestClassBytes) return direct_alloc(heap, size);
  const unsigned size_class = class_of(footprint);
  char* block = reinterpret_cast<char*>(heap.free[size_class]);
  if (block) {
    heap.free[size_class] = reinterpret_cast<FreeBlock*>(block)->next;
  } else {
    const std::size_t bytes = class_bytes(size_class);
    if (static_cast<std::size_t>(heap.end - heap.bump) < bytes) start_chunk(heap);
    block = heap.bump;
    heap.bump += bytes;
  }
  unpoison(block, kBlockHeader + size);
  *reinterpret_cast<BlockHeader*>(block) = BlockHeader{.size = static_cast<std::uint32_t>(size), .region = heap.number};
  heap.held += static_cast<std::int64_t>(size);
  note(static_cast<std::int64_t>(size));
  return block + kBlockHeader;
}

// Blocks of a region are freed one by one only while its run() is under way on this thread; a
// free of any other region's block leaves it to be given back with its region.
void region_free(void* block, std::uint32_t mark) {
  TreeHeap* heap = thread_state.region;
  if (mark == kDirectMark) {
    DirectBlock* direct = static_cast<DirectBlock*>(block) - 1;
    if (!heap || direct->region != heap->number) return;
    if (direct->previous) {
      direct->previous->next = direct->next;
    } else {
      heap->directs = direct->next;
    }
    if (direct->next) direct->next->previous = direct->previous;
    heap->held -= static_cast<std::int64_t>(direct->size);
    note(-static_cast<std::int64_t>(direct->size));
    platform::unmap_memory(direct, direct_mapping_bytes(direct->size));
    return;
  }
  if (!heap || mark != heap->number) return;
  char* start = static_cast<char*>(block) - kBlockHeader;
  const std::uint32_t size = reinterpret_cast<BlockHeader*>(start)->size;
  const unsigned size_class = class_of(kBlockHeader + std::max<std::size_t>(size, 1));
  poison(block, class_bytes(size_class) - kBlockHeader);
  reinterpret_cast<FreeBlock*>(start)->next = heap->free[size_class];
  heap->free[size_class] = reinterpret_cast<FreeBlock*>(start);
  heap->held -= size;
  note(-static_cast<std::int64_t>(size));
}

std::size_t size_of_block(void* block, std::uint32_t mark) {
  if (mark == kPlainMark || mark == kReserveMark) return plain_header(block).size;
  if (mark == kDirectMark) return (static_cast<DirectBlock*>(block) - 1)->size;
  return reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kBlockHeader)->size;
}

// ---- tree-sitter's four calls

void* counted_malloc(std::size_t size) {
  if (TreeHeap* heap = thread_state.region) return region_alloc(*heap, size);
  return plain_alloc(size);
}

void* counted_calloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) bytes = std::numeric_limits<std::size_t>::max();
  void* block = counted_malloc(bytes);
  std::memset(block, 0, bytes);
  return block;
}

void counted_free(void* block) {
  if (!block) return;
  const std::uint32_t mark = mark_of(block);
  if (mark == kPlainMark || mark == kReserveMark) {
    plain_free(block);
  } else {
    region_free(block, mark);
  }
}

void* counted_realloc(void* block, std::size_t size) {
  if (!block) return counted_malloc(size);
  const std::uint32_t mark = mark_of(block);
  const std::size_t old_size = size_of_block(block, mark);
  TreeHeap* heap = thread_state.region;
  if (mark == kPlainMark && !heap) {
    // A realloc to no bytes may free the block and give null, which tree-sitter would take for a block.
    void* moved = size <= std::numeric_limits<std::size_t>::max() - kPlainHeader
                      ? std::realloc(&plain_header(block), kPlainHeader + std::max<std::size_t>(size, 1))
                      : nullptr;
    if (moved) {
      note(static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old_size));
      auto* moved_block = static_cast<char*>(moved) + kPlainHeader;
      plain_header(moved_block).size = size;
      return moved_block;
    }
    // A refused realloc leaves the block as it was.
  } else if (heap && mark == heap->number && kBlockHeader + std::max<std::size_t>(size, 1) <= kLargestClassBytes &&
             class_of(kBlockHeader + std::max<std::size_t>(size, 1)) == class_of(kBlockHeader + std::max<std::size_t>(old_size, 1))) {
    unpoison(block, size);
    reinterpret_cast<BlockHeader*>(static_cast<char*>(block) - kBlockHeader)->size = static_cast<std::uint32_t>(size);
    heap->held += static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old_size);
    note(static_cast<std::int64_t>(size) - static_cast<std::int64_t>(old_size));
    return block;
  }
  void* moved = counted_malloc(size);
  std::memcpy(moved, block, std::min(size, old_size));
  counted_free(block);
  return moved;
}

// Where run() calls tree-sitter: a frame that stays while the call runs, for abandon() to come
// back to.
[[gnu::noinline]] bool run_with_return_point(TreeHeap& heap, void (*call)(void*), void* context) {
  if (__builtin_setjmp(heap.jump)) return false;
  call(context);
  return true;
}

TreeHeap* new_heap() {
  ThreadState& state = thread_state;
  TreeHeap* heap = std::exchange(state.spare, nullptr);
  if (!heap) heap = new TreeHeap;
  std::uint32_t number = last_region_number.fetch_add(1, std::memory_order_relaxed) + 1;
  while (number == 0 || number > kLastRegionNumber) {
    number = last_region_number.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  heap->number = number;
  return heap;
}

void give_back(TreeHeap* heap) {
  if (!heap) return;
  note(-heap->held);
  for (DirectBlock* direct = heap->directs; direct;) {
    DirectBlock* next = direct->next;
    platform::unmap_memory(direct, direct_mapping_bytes(direct->size));
    direct = next;
  }
  for (Chunk* chunk = heap->chunks; chunk; chunk = chunk->next) {
    poison(reinterpret_cast<char*>(chunk) + kChunkHeader, kChunkBytes - kChunkHeader);
  }
  chunk_pool.give_back(heap->chunks);
  *heap = TreeHeap{};
  ThreadState& state = thread_state;
  if (state.spare) {
    delete heap;
    return;
  }
  arm_thread_exit(state);
  state.spare = heap;
}

}  // namespace

void count_tree_memory() {
  static std::once_flag counted;
  std::call_once(counted, [] {
    reserve.create();
    ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
  });
}

std::int64_t tree_bytes_of_thread() { return thread_state.held; }

std::int64_t tree_bytes_held() {
  const ThreadState& state = thread_state;
  return process_bytes.load(std::memory_order_relaxed) + (state.held - state.published);
}

bool take_tree_allocation_refusal() { return std::exchange(thread_state.refused, false); }

void release_spare_tree_memory() { chunk_pool.release(); }

TreeRegion::TreeRegion() : heap_(new_heap()) {}

TreeRegion::~TreeRegion() { give_back(heap_); }

TreeRegion::TreeRegion(TreeRegion&& other) noexcept : heap_(std::exchange(other.heap_, nullptr)) {}

TreeRegion& TreeRegion::operator=(TreeRegion&& other) noexcept {
  if (this != &other) give_back(std::exchange(heap_, std::exchange(other.heap_, nullptr)));
  return *this;
}

bool TreeRegion::run(void (*call)(void*), void* context) {
  ThreadState& state = thread_state;
  TreeHeap* outer = std::exchange(state.region, heap_);
  const bool finished = run_with_return_point(*heap_, call, context);
  thread_state.region = outer;
  return finished;
}

}  // namespace ravlet
