#pragma once
// The names a module uses, which dead code weighs against what modules define: identifiers
// outside import statements and stand-alone strings, the attributes read on objects and on the
// results of calls, and the contents of string literals that could be a name. The visitor
// (visitor.cpp) hands each node over as its walk meets it.

#include <cstddef>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "profiles/python/syntax.h"
#include "profiles/source_facts.h"

namespace ravlet::python {

void record_identifier_use(TSNode identifier, std::string_view source, SourceFacts& facts);

// `obj.attr`; with `with_call_result` also `f().attr`, kept under the callee's last dotted segment.
void record_attribute_use(TSNode attribute, std::string_view source, bool with_call_result, SourceFacts& facts);

// The string `cursor` stands on: its first plain stretch, then the names in its interpolations.
// The cursor stands on the string again on return.
void record_string_uses(TSTreeCursor& cursor, std::string_view source, SourceFacts& facts);

// The names and attribute chains inside the f-string interpolations below the node `cursor`
// stands on, where it stands again on return.
void record_interpolation_uses(TSTreeCursor& cursor, std::string_view source, SourceFacts& facts);

// Names and attribute chains read as whole values (an argument, an element, a value assigned,
// returned or yielded, a default), gathered while the walk runs; when it ends only those that
// name what an import binds, and that no enclosing function binds to something else, are kept in
// `imports_read_as_values`.
class ValueReads {
 public:
  static constexpr std::size_t kModuleLevel = static_cast<std::size_t>(-1);

  // The function at `index` of the facts' functions is defined in the body of the one at
  // `enclosing` (kModuleLevel for none).
  void enter_function(std::size_t index, std::size_t enclosing);
  // `child`, a name or an attribute of kind `child_kind`, is where `cursor` stands, below a node
  // of kind `parent_kind`, in the body of the function at `function` (kModuleLevel outside any).
  void note(TSNode child, NodeKind child_kind, NodeKind parent_kind, const TSTreeCursor& cursor,
            std::size_t function, std::string_view source);
  // Call once the walk has recorded every import and function, while the source the reads view
  // is still there.
  void keep_imported(SourceFacts& facts) const;

 private:
  struct Read {
    std::string_view text;
    std::size_t function;
  };
  bool bound_in_function(const SourceFacts& facts, const Read& read) const;

  std::vector<Read> reads_;
  std::vector<std::size_t> enclosing_;  // by function index
};

}  // namespace ravlet::python
