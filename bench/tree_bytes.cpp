// What tree-sitter holds while it parses each file, counted the way the parse driver counts it
// against its tree limit (each block by the size the allocator gave it, frees taken off), beside
// what it asks the allocator for in all (reallocations by their whole new size, frees not taken
// off), which is how the limit counted before: the figures behind that limit.
//
//   tree_bytes FILE...       or   find ROOT -name '*.py' | tree_bytes
//   prints "<source bytes> <held at the peak> <held per source byte> <asked for> <path>" per file
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bare_parse.h"
#include "platform/memory.h"

namespace {

std::int64_t held = 0;
std::int64_t peak = 0;
std::uint64_t requested = 0;

void note(std::int64_t bytes) {
  held += bytes;
  peak = std::max(peak, held);
}

std::int64_t size_of(void* block) {
  return static_cast<std::int64_t>(ravlet::platform::allocated_block_size(block));
}

void* counted_malloc(std::size_t size) {
  requested += size;
  void* block = std::malloc(size);
  note(size_of(block));
  return block;
}
void* counted_calloc(std::size_t count, std::size_t size) {
  requested += count * size;
  void* block = std::calloc(count, size);
  note(size_of(block));
  return block;
}
void* counted_realloc(void* block, std::size_t size) {
  requested += size;
  const std::int64_t before = block ? size_of(block) : 0;
  void* moved = std::realloc(block, size);
  note(size_of(moved) - before);
  return moved;
}
void counted_free(void* block) {
  if (block) note(-size_of(block));
  std::free(block);
}

}  // namespace

int main(int argc, char** argv) {
  ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    for (std::string line; std::getline(std::cin, line);) paths.push_back(line);
  }
  bench::ParserSlot slot;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const std::int64_t start = held;
    const std::uint64_t asked_before = requested;
    peak = held;
    TSTree* tree = ts_parser_parse_string(slot.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
    const std::int64_t tree_bytes = peak - start;
    ts_tree_delete(tree);
    std::printf("%zu %lld %.1f %llu %s\n", text.size(), static_cast<long long>(tree_bytes),
                text.empty() ? 0.0 : static_cast<double>(tree_bytes) / static_cast<double>(text.size()),
                static_cast<unsigned long long>(requested - asked_before), path.c_str());
  }
  return 0;
}
