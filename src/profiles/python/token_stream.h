#pragma once
// The structural token stream that duplication detection compares: one token per node of
// 22 kinds, each reduced to a 64-bit value. Names a function binds locally all get the value 1,
// so functions that differ only in their local names emit the same values.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>


namespace ravlet::python {

enum class TokenClass : std::uint8_t {
  function_definition = 0,
  class_definition = 1,
  if_statement = 2,
  for_statement = 3,
  while_statement = 4,
  try_statement = 5,
  with_statement = 6,
  assignment = 7,
  operator_ = 8,
  call = 9,
  return_statement = 10,
  identifier = 11,
  literal = 12,
};

// Token values of the names one function binds, sorted and without repeats.
using BoundNameSet = std::vector<std::uint64_t>;

// Stands for "no token"; never stored.
inline constexpr std::uint8_t kNoTokenClass = 255;

// The value of every locally bound name.
inline constexpr std::uint64_t kBoundNameValue = 1;

// The token class of a node kind, or kNoTokenClass.
std::uint8_t classify_node_kind(std::string_view kind);

// A fixed, keyless 64-bit hash: the same input gives the same value in every process.
class MultiplicativeHash {
 public:
  void add_word(std::uint64_t word);
  // The bytes, then the word 0xFF, so consecutive texts cannot run together.
  void add_text(std::string_view text);
  std::uint64_t finish() const;

 private:
  std::uint64_t state_ = 0;
};

// 16 + (hash of the text mod 2^62 - 16): never one of the fixed values below 16.
std::uint64_t text_value(std::string_view text);
// Like text_value, but a sign never shares the value of a name with the same text.
std::uint64_t operator_value(std::string_view sign);

// How an identifier is used, as seen from its parent.
enum class IdentifierRole : std::uint8_t {
  plain,
  attribute_name,  // the "attribute" field of an attribute
  keyword_name,    // the "name" field of a keyword argument
};

// The token value of an identifier whose text has the value `text_value`.
std::uint64_t identifier_token_value(std::uint64_t text_value, IdentifierRole role,
                                     std::span<const BoundNameSet> bound_name_sets);

// The value of a node's token. `role` only matters for identifiers.
std::uint64_t hash_expression_key(TSNode node, TokenClass token_class, std::string_view source,
                                  std::span<const BoundNameSet> bound_name_sets,
                                  IdentifierRole role = IdentifierRole::plain);

// The values of the names a function binds: its parameters and the targets in its body,
// leaving out nested functions and lambdas.
BoundNameSet walk_function_definition(TSNode function, std::string_view source);

enum class NodeKind : std::uint8_t;

// Kinds whose children can bind a name through the field they fill (an assignment's "left").
bool binds_children(NodeKind kind);

// The rules behind walk_function_definition, usable piece by piece by a walk that meets the
// nodes anyway. Keeps one cursor between calls.
class BoundNameCollector {
 public:
  explicit BoundNameCollector(std::string_view source);
  ~BoundNameCollector();
  BoundNameCollector(const BoundNameCollector&) = delete;
  BoundNameCollector& operator=(const BoundNameCollector&) = delete;

  // Every named child of a "parameters" node.
  void add_parameters(TSNode parameters, BoundNameSet& names);
  // A target: a name, or a list, tuple or pattern of targets; anything else binds nothing.
  void add_target(TSNode target, BoundNameSet& names);
  void add_name(TSNode name, BoundNameSet& names);
  // What `child` binds through the field it fills in a parent of `parent_kind`.
  void add_child_binding(NodeKind parent_kind, TSFieldId child_field, TSNode child, BoundNameSet& names);
  // Every binding below `node`, except inside lambdas and nested functions.
  void add_descendants(TSNode node, BoundNameSet& names);

  // Sorts and removes repeats.
  static void finish(BoundNameSet& names);

 private:
  std::string_view source_;
  TSTreeCursor cursor_;
  std::vector<NodeKind> kinds_;  // kinds of the cursor's ancestors below the walked node
};

}  // namespace ravlet::python
