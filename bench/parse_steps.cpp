// The work of parsing each file, counted the way the parse driver counts it against its step
// limit: each character the lexer steps over is one step, each child of a node the parser builds
// four, each operation of the parser 32 (the runtime checks progress every 100 operations, and
// each check counts 3,200). The figures behind that limit.
//
//   parse_steps FILE...       or   find ROOT -name '*.py' | parse_steps
//   prints "<source bytes> <characters lexed> <children built> <parser operations> <steps>
//   <steps per byte> <path>" per file, then the file with the most steps
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bare_parse.h"

namespace {

constexpr std::uint64_t kOperationsPerCheck = 100;
constexpr std::uint64_t kStepsPerChild = 4;
constexpr std::uint64_t kStepsPerOperation = 32;

bool count_check(TSParseState* state) {
  ++*static_cast<std::uint64_t*>(state->payload);
  return false;
}

const char* read_text(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) {
  const std::string& text = *static_cast<const std::string*>(payload);
  if (byte >= text.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<std::uint32_t>(text.size() - byte);
  return text.data() + byte;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    for (std::string line; std::getline(std::cin, line);) paths.push_back(line);
  }
  bench::ParserSlot slot;
  std::uint64_t most = 0;
  std::string most_path;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::uint64_t checks = 0;
    const std::uint64_t lexed_before = ts_parser_lexed_characters(slot.get());
    const std::uint64_t children_before = ts_parser_built_children(slot.get());
    TSInput input{const_cast<std::string*>(&text), read_text, TSInputEncodingUTF8, nullptr};
    TSTree* tree = ts_parser_parse_with_options(slot.get(), nullptr, input, TSParseOptions{&checks, count_check});
    ts_tree_delete(tree);
    const std::uint64_t lexed = ts_parser_lexed_characters(slot.get()) - lexed_before;
    const std::uint64_t children = ts_parser_built_children(slot.get()) - children_before;
    const std::uint64_t operations = checks * kOperationsPerCheck;
    const std::uint64_t steps = lexed + children * kStepsPerChild + operations * kStepsPerOperation;
    if (steps > most) {
      most = steps;
      most_path = path;
    }
    std::printf("%zu %llu %llu %llu %llu %.1f %s\n", text.size(), static_cast<unsigned long long>(lexed),
                static_cast<unsigned long long>(children), static_cast<unsigned long long>(operations),
                static_cast<unsigned long long>(steps), text.empty() ? 0.0 : static_cast<double>(steps) / static_cast<double>(text.size()), path.c_str());
  }
  std::printf("most: %llu steps, %s\n", static_cast<unsigned long long>(most), most_path.c_str());
  return 0;
}
