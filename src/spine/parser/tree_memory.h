#pragma once
// The memory that tree-sitter holds. Its allocations are counted by the size of each block the
// allocator gave, and a free takes the block's size off again, so the count is what the parsers
// and trees hold now, not what they ever asked for. An allocation the system refuses is served
// from a reserve instead: tree-sitter never checks for a null block, so it must get one, and it
// goes on until the parse that asked is stopped.

#include <cstdint>

namespace ravlet {

// Sends tree-sitter's allocations through the count; called before the first parser is made.
void count_tree_memory();

// What tree-sitter holds through calls made on this thread, less what calls on this thread freed.
// A parse runs on one thread from start to end, so what this grew by since the parse began is
// what the parse holds; a tree freed on another thread later is taken off there.
std::int64_t tree_bytes_of_thread();

// What tree-sitter holds in the whole process, to within a fraction of a megabyte per thread.
std::int64_t tree_bytes_held();

// True when the system refused an allocation to tree-sitter on this thread since the last call.
bool take_tree_allocation_refusal();

}  // namespace ravlet
