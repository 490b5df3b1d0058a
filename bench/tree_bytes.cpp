// What tree-sitter asks the allocator for while it parses each file, counted the way the parse
// driver counts it against its tree limit (requests added up, frees not taken off): the figures
// behind that limit.
//
//   tree_bytes FILE...       or   find ROOT -name '*.py' | tree_bytes
//   prints "<source bytes> <tree bytes> <tree bytes per source byte> <path>" per file
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bare_parse.h"

namespace {

std::uint64_t requested = 0;

void* counted_malloc(std::size_t size) {
  requested += size;
  return std::malloc(size);
}
void* counted_calloc(std::size_t count, std::size_t size) {
  requested += count * size;
  return std::calloc(count, size);
}
void* counted_realloc(void* block, std::size_t size) {
  requested += size;
  return std::realloc(block, size);
}

}  // namespace

int main(int argc, char** argv) {
  ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, nullptr);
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
    const std::uint64_t start = requested;
    TSTree* tree = ts_parser_parse_string(slot.get(), nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
    const std::uint64_t tree_bytes = requested - start;
    ts_tree_delete(tree);
    std::printf("%zu %llu %.1f %s\n", text.size(), static_cast<unsigned long long>(tree_bytes),
                text.empty() ? 0.0 : static_cast<double>(tree_bytes) / static_cast<double>(text.size()), path.c_str());
  }
  return 0;
}
