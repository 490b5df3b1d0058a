#pragma once
// A snippet of Python parsed with the real grammar, for tests that read nodes and facts.

#include <cstdint>
#include <string>
#include <string_view>

#include <tree_sitter/api.h>

#include "profiles/source_facts.h"

namespace ravlet::testing {

class ParsedSnippet {
 public:
  explicit ParsedSnippet(std::string source);
  ~ParsedSnippet();
  ParsedSnippet(const ParsedSnippet&) = delete;
  ParsedSnippet& operator=(const ParsedSnippet&) = delete;

  std::string_view source() const { return source_; }
  TSNode root() const;
  // The first named node of `kind` in pre-order; fails the test when there is none.
  TSNode first(std::string_view kind) const;

 private:
  std::string source_;
  TSParser* parser_;
  TSTree* tree_;
};

// The facts the parse driver's walk with the Python visitor finds in `snippet`.
SourceFacts walk_snippet(const ParsedSnippet& snippet, std::string_view file_stem, bool token_stream = true);
SourceFacts facts_of(std::string source, std::string_view file_stem = "mod");

}  // namespace ravlet::testing
