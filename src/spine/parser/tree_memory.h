#pragma once
// The memory that tree-sitter holds. Each block is counted by the size tree-sitter asked for, and a
// free takes it off again, so the count is what the parsers and trees hold now, the same on every
// system and at every thread count.
//
// A parse allocates from a region of its own (TreeRegion): blocks carved from large chunks taken
// from the system, reused within the parse as they are freed, and given back whole with the tree.
// The chunks then serve the next parse on any thread, or go back to the system, so what one
// worker's parse freed is never kept where only that worker could use it. An allocation the
// system refuses inside a region abandons the call that asked for it (TreeRegion::run), since
// tree-sitter never checks for a null block; outside any region it is served from a reserve
// instead, and the caller learns of it through take_tree_allocation_refusal.

#include <cstdint>

namespace ravlet {

struct TreeHeap;

// Sends tree-sitter's allocations through the count; called before the first parser is made.
void count_tree_memory();

// What tree-sitter holds through calls made on this thread, less what calls on this thread freed
// or gave back with a region.
std::int64_t tree_bytes_of_thread();

// What tree-sitter holds in the whole process, to within a fraction of a megabyte per thread.
std::int64_t tree_bytes_held();

// True when the system refused an allocation to tree-sitter outside a region on this thread since
// the last call.
bool take_tree_allocation_refusal();

// Gives the chunks that no region uses back to the system, for work that is about to need the
// memory whole: a parse run alone after others stopped for want of it.
void release_spare_tree_memory();

// Everything tree-sitter allocates inside run(), the parser and its tree alike; given back whole
// when the region ends, on whichever thread, without a free for each block. Whatever tree-sitter
// made inside must not be used after that.
class TreeRegion {
 public:
  TreeRegion();
  ~TreeRegion();
  TreeRegion(TreeRegion&& other) noexcept;
  TreeRegion& operator=(TreeRegion&& other) noexcept;
  TreeRegion(const TreeRegion&) = delete;
  TreeRegion& operator=(const TreeRegion&) = delete;

  // Calls `call(context)` with tree-sitter's allocations on this thread going to this region.
  // False when the system refused memory that the region could not find elsewhere: the call was
  // then left where it stood, and nothing it made may be used (it is given back with the region).
  // `call` must hold nothing that needs destroying while it calls tree-sitter.
  bool run(void (*call)(void*), void* context);

 private:
  TreeHeap* heap_ = nullptr;
};

}  // namespace ravlet
