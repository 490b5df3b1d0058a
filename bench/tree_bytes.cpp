// What tree-sitter holds while it parses each file, counted the way the parse driver counts it
// against its tree limit (each block by the size tree-sitter asked for, frees taken off), beside
// what it asks for in all (reallocations by their whole new size, frees not taken off): the
// figures behind that limit.
//
//   tree_bytes FILE...       or   find ROOT -name '*.py' | tree_bytes
//   prints "<source bytes> <held at the peak> <held per source byte> <asked for> <path>" per file
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bare_parse.h"

namespace {

std::int64_t held = 0;
std::int64_t peak = 0;
std::uint64_t requested = 0;

// Each block carries the size asked for in front of it, 16 bytes keeping its alignment.
constexpr std::size_t kHeader = 16;

void note(std::int64_t bytes) {
  held += bytes;
  peak = std::max(peak, held);
}

void* with_size(void* header, std::size_t size) {
  if (!header) std::abort();
  std::memcpy(header, &size, sizeof size);
  note(static_cast<std::int64_t>(size));
  return static_cast<char*>(header) + kHeader;
}

std::size_t size_of(void* block) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<char*>(block) - kHeader, sizeof size);
  return size;
}

void* counted_malloc(std::size_t size) {
  requested += size;
  return with_size(std::malloc(kHeader + size), size);
}
void* counted_calloc(std::size_t count, std::size_t size) {
  requested += count * size;
  return with_size(std::calloc(1, kHeader + count * size), count * size);
}
void* counted_realloc(void* block, std::size_t size) {
  requested += size;
  if (!block) return with_size(std::malloc(kHeader + size), size);
  note(-static_cast<std::int64_t>(size_of(block)));
  return with_size(std::realloc(static_cast<char*>(block) - kHeader, kHeader + size), size);
}
void counted_free(void* block) {
  if (!block) return;
  note(-static_cast<std::int64_t>(size_of(block)));
  std::free(static_cast<char*>(block) - kHeader);
}

}  // namespace

int main(int argc, char** argv) {
  ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    for (std::string line; std::getline(std::cin, line);) paths.push_back(line);
  }
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const std::int64_t start = held;
    const std::uint64_t asked_before = requested;
    peak = held;
    // A parser of its own for each file, as the parse driver makes it, counted with the tree.
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, tree_sitter_python());
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
    const std::int64_t tree_bytes = peak - start;
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    std::printf("%zu %lld %.1f %llu %s\n", text.size(), static_cast<long long>(tree_bytes),
                text.empty() ? 0.0 : static_cast<double>(tree_bytes) / static_cast<double>(text.size()),
                static_cast<unsigned long long>(requested - asked_before), path.c_str());
  }
  return 0;
}
