#pragma once
// The per-node measurements of a function body. The visitor walks each file once and hands
// every node of a function's body here, so bodies are never walked a second time.

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "profiles/python/syntax.h"
#include "profiles/source_facts.h"

namespace ravlet::python {

struct SyntaxAncestor {
  TSNode node;
  NodeKind kind;
  // The node opened a nesting level and a loop level of its function.
  bool nests = false;
  bool loops = false;
};

// The repeated-guard state of one function.
struct GuardTable {
  // Condition key -> line of the latest if statement with that key.
  std::unordered_map<std::uint64_t, std::uint64_t> latest_lines;
  // If statements seen with their conditions' hashes, the ones that may still enclose later nodes
  // last, so that a nested if does not hash the condition around it once more.
  std::vector<std::pair<const void*, std::uint64_t>> condition_hashes;
};

// Statements whose children sit one nesting level deeper.
bool is_nesting_statement(NodeKind kind);
bool is_loop_statement(NodeKind kind);

// Records what one body node adds to `facts`. Lambdas and nested definitions belong to
// themselves: the caller never hands them (or anything below them) in. `depth` is the node's
// statement nesting (0 for a direct child of the body), `loop_depth` the loops around it within
// the function; `ancestors` runs from the module down to the node's parent.
void scan_body_node(FunctionFacts& facts, GuardTable& guards, TSNode node, NodeKind kind, std::uint32_t depth,
                    std::uint32_t loop_depth, std::span<const SyntaxAncestor> ancestors, std::string_view source);

// Per-node extractors run by scan_body_node.
void extract_obsession_facts(FunctionFacts& facts, TSNode node, NodeKind kind, std::string_view source);
void extract_loop_call_facts(LoopCallFacts& facts, TSNode node, NodeKind kind, std::uint32_t loop_depth,
                             std::span<const SyntaxAncestor> ancestors, std::string_view source);
void walk_repeated_guards(FunctionFacts& facts, GuardTable& guards, TSNode node, NodeKind kind,
                          std::span<const SyntaxAncestor> ancestors, std::string_view source);

// Characters between the quotes of a well-formed string literal, looking through parentheses.
std::optional<std::uint64_t> classify_obsession_value(TSNode node, std::string_view source);

// SipHash-1-3 of a condition's full token structure and its leaf texts, white space aside.
std::uint64_t condition_hash(TSNode node, std::string_view source);

}  // namespace ravlet::python
