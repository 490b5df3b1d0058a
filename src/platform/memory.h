#pragma once
// Hints about how the system backs large working arrays, and what a process keeps of its memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ravlet::platform {

// Whole pages straight from the system, zeroed, for an allocator of our own: null when the system
// refuses them. With `large_pages`, a mapping of whole large pages is placed on a large page's
// boundary and asks for large pages behind it where the system backs ordinary memory with them.
void* map_memory(std::size_t bytes, bool large_pages);
// Gives back a mapping from map_memory, with the size it was asked with.
void unmap_memory(void* data, std::size_t bytes);

// Hands memory that the allocator keeps after it was freed back to the system, for work that is
// about to need more than its heaps hold free: a heap that one thread filled and freed is not
// reused for another thread's blocks. Costs a walk over every heap; where the allocator has no
// such call nothing happens.
void release_freed_memory();

// Asks for large pages behind the whole large pages inside [data, data + bytes), which must not
// have been written yet. Where the system knows no such hint nothing happens; it never fails.
void prefer_large_pages(void* data, std::size_t bytes);

// Lets the allocator take memory from the system in large steps, so that large pages can back
// its heaps. Called once, before any other thread starts.
void grow_heaps_in_large_steps();

// Asks for large pages behind the allocator heap that the calling thread's blocks come from: a
// parse writes each fresh page once, and on a virtual machine that first write can cost more
// than the parsing done there. Cheap when the heap is one already asked for; a hint only.
void prefer_large_pages_for_thread_heap();

// Reserves room for `count` elements of a still empty vector with large pages preferred: on a
// virtual machine the first write to each small page can cost more than the work done there.
template <class T>
void reserve_with_large_pages(std::vector<T>& values, std::size_t count) {
  values.reserve(count);
  if (values.empty()) prefer_large_pages(values.data(), values.capacity() * sizeof(T));
}

// For a long-running process that repeats the same large work: memory it frees stays with the
// process for the next round instead of going back to the system, since touching fresh pages
// again costs more on a virtual machine than the work itself, and the allocator keeps no more
// heaps than the process may use processors, however many of its threads allocate. Resident
// memory then stays near the peak of the largest round. A setting of the allocator, which the
// whole process shares; where it has no such settings nothing happens.
void keep_freed_memory_for_reuse();

// For a process that repeats the same large work, called after each round. A round that built
// its data afresh left it in the heaps of whichever threads did the work, where the next round
// would add its own beside it: what it freed goes back at once. A round that reused kept data
// frees little, and touching its pages again would cost more than its work on a virtual machine:
// freed memory goes back only once what the process keeps has grown by a quarter over what it
// kept after the first such round since the last release.
void release_freed_memory_after_round(bool round_built_afresh);

namespace detail {
struct KeptUntilExit {
  virtual ~KeptUntilExit() = default;
};
void keep_until_exit(std::unique_ptr<KeptUntilExit> kept);
}  // namespace detail

// Keeps `value` alive until the process exits and never frees it, for a command that exits
// right after its work: the system takes the whole address space back far faster than millions
// of frees. It stays reachable, so leak checkers pass it.
template <class T>
void keep_until_exit(T value) {
  struct Holder final : detail::KeptUntilExit {
    explicit Holder(T held) : value(std::move(held)) {}
    T value;
  };
  detail::keep_until_exit(std::make_unique<Holder>(std::move(value)));
}

// Large arrays of 32-bit words that one round of work gives back for the next, for a process that
// repeats the same large work: the allocator alone would put a slightly larger block, or one
// wanted on another thread, on fresh pages every round. Safe to share between threads.
class WordArrayPool {
 public:
  WordArrayPool();
  ~WordArrayPool();
  WordArrayPool(const WordArrayPool&) = delete;
  WordArrayPool& operator=(const WordArrayPool&) = delete;

  // An empty array with room for at least `count`: one given back earlier when one is large
  // enough, else a new one rounded up a little, so a round whose input grew by a few words still
  // fits next time.
  std::vector<std::uint32_t> take(std::size_t count);
  // Keeps `words` for a later `take`, unless enough larger ones are kept already. Its contents do
  // not matter.
  void give_back(std::vector<std::uint32_t>&& words);

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint32_t>> kept_;
};

// From `pool`, or a new array with large pages preferred when there is none.
std::vector<std::uint32_t> take_word_array(WordArrayPool* pool, std::size_t count);
// Back to `pool`, or freed when there is none.
void give_back_word_array(WordArrayPool* pool, std::vector<std::uint32_t>&& words);

}  // namespace ravlet::platform
