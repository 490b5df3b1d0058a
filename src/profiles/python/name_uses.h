#pragma once
// The names a module uses, which dead code weighs against what modules define: identifiers
// outside import statements and stand-alone strings, the attributes read on objects and on the
// results of calls, and the contents of string literals that could be a name. The visitor
// (visitor.cpp) hands each node over as its walk meets it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "profiles/python/syntax.h"
#include "profiles/source_facts.h"

namespace ravlet::python {

// Which function's body each function of the file is defined in, by index into the facts'
// functions.
class FunctionNesting {
 public:
  static constexpr std::size_t kModuleLevel = static_cast<std::size_t>(-1);

  // The function at `index` is defined in the body of the one at `enclosing` (kModuleLevel for none).
  void enter_function(std::size_t index, std::size_t enclosing);
  std::size_t enclosing(std::size_t index) const {
    return index < enclosing_.size() ? enclosing_[index] : kModuleLevel;
  }

 private:
  std::vector<std::size_t> enclosing_;
};

// Attributes read on plain names (`node.name`) and the types the code gives such names (a
// parameter's or a variable's annotation, a constructor call), gathered while the walk runs. A
// name holds what the function reading it gives it, else what a function around that one gives
// it, else what the module gives it; a function that binds the name untyped hides the rest. Which
// is only known once the file is read.
class ReceiverReads {
 public:
  // Reads inside strings (interpolations, types written as text) are tied to no function and
  // count as reads on a name of no known type.
  static constexpr std::size_t kInString = FunctionNesting::kModuleLevel - 1;

  // The texts given to this object view `source`.
  explicit ReceiverReads(std::string_view source) : source_(source) {}

  // In the body of the function at `function` (kModuleLevel: at module level) `name` gets `type`;
  // a later type of the same name there wins.
  void give_type(std::size_t function, std::string_view name, std::string_view type) {
    typings_.push_back(Typing{function, name, type, static_cast<std::uint32_t>(typings_.size())});
  }
  void read(std::string_view receiver, std::string_view attribute, std::size_t function) {
    const bool early = function < first_parameters_.size() && first_parameters_[function] == receiver;
    if (!early) {
      keep(receiver, attribute, function);
    } else if (read_untyped_early_.empty() || read_untyped_early_.back() != receiver) {
      note_untyped_early(receiver);
    }
  }
  // The function's first parameter, `self` of a method, has no annotation: in its body that name
  // holds no known type, so reads on it need not wait for the end of the file. Most reads are.
  void untyped_first_parameter(std::size_t function, std::string_view name);
  // The function binds `name` other than by an assignment or as a parameter (a loop target, an
  // `as` target), which the facts do not record.
  void bind(std::size_t function, std::string_view name) { bindings_.emplace_back(function, name); }
  // Sets the facts' `typed_reads`. Call once the walk has recorded every
  // function, while the source the texts view is still there.
  void keep_typed(const FunctionNesting& nesting, SourceFacts& facts);

 private:
  struct Typing {
    std::size_t function;
    std::string_view name;
    std::string_view type;
    std::uint32_t order;
  };
  // A read kept until the file ends, its texts by place in the source: a file may hold a great
  // many of them.
  struct Read {
    std::uint32_t receiver_start;
    std::uint32_t receiver_size;
    std::uint32_t attribute_start;
    std::uint32_t attribute_size;
    std::uint32_t function;  // kModuleLevel and kInString as their lowest 32 bits
  };
  std::string_view receiver_of(const Read& read) const { return source_.substr(read.receiver_start, read.receiver_size); }
  std::string_view attribute_of(const Read& read) const {
    return source_.substr(read.attribute_start, read.attribute_size);
  }
  static std::size_t function_of(const Read& read);
  void keep(std::string_view receiver, std::string_view attribute, std::size_t function);
  void note_untyped_early(std::string_view receiver);
  const std::string_view* type_of(const Read& read, const FunctionNesting& nesting, const SourceFacts& facts) const;

  std::string_view source_;
  std::vector<Typing> typings_;
  std::vector<Read> reads_;
  std::vector<std::string_view> first_parameters_;   // by function: an unannotated first parameter
  std::vector<std::string_view> read_untyped_early_;  // receivers of reads settled as they came
  std::vector<std::pair<std::size_t, std::string_view>> bindings_;  // sorted once the walk ends
};

// Returns the identifier's text (empty when it cannot be read).
std::string_view record_identifier_use(TSNode identifier, std::string_view source, SourceFacts& facts);

// `obj.attr`, read in the body of the function at `function` (or ReceiverReads::kInString); with
// `with_call_result` also `f().attr`, kept under the callee's last dotted segment. Returns the
// attribute's name (empty when it has none).
std::string_view record_attribute_use(TSNode attribute, std::string_view source, bool with_call_result,
                                      std::size_t function, SourceFacts& facts, ReceiverReads& reads);

// What a string literal stands for where it is written.
enum class StringRole : std::uint8_t {
  value,
  type,  // a type written as a string: an annotation, cast's type, a TypeVar's bound
  // Spelled like a module's path, a name of another kind that loads nothing: a logger's
  // (getLogger's argument) or an entry-point group's (the group an entry-point lookup selects).
  other_name,
  // The value of a module-level constant: what it names depends on where the constant goes.
  constant,
};

// The string `cursor` stands on: its first plain stretch, then the names in its interpolations;
// for a type also the names of the type it spells. The cursor stands on the string again on
// return. Returns the dotted path a constant's value spells, which is not recorded: the caller
// decides once it knows where the constant goes.
std::string_view record_string_uses(TSTreeCursor& cursor, std::string_view source, StringRole role,
                                    SourceFacts& facts, ReceiverReads& reads);

// A type comment's type, read as a type written as text; other comments use nothing. `comment`
// views the source.
void record_comment_uses(std::string_view comment, SourceFacts& facts, ReceiverReads& reads);

// The names and attribute chains inside the f-string interpolations below the node `cursor`
// stands on, where it stands again on return.
void record_interpolation_uses(TSTreeCursor& cursor, std::string_view source, SourceFacts& facts,
                               ReceiverReads& reads);

// What code does with a module's namespace, which `globals()` returns (and `vars()` or
// `locals()` at module level): reads one name the code spells, or the whole of it.
struct NamespaceRead {
  enum class Kind : std::uint8_t {
    none,      // a write, a membership test, a call whose value is dropped
    one_name,  // `globals()["name"]`, `globals().get("name")`: `name` is read
    whole,     // anything else: its values, its items, a computed key, the namespace handed on
  };
  Kind kind = Kind::none;
  std::string_view name;
};

// The read of the namespace returned by `call`, a call without arguments, from the node that
// holds the call and the node that holds that one (null for none).
NamespaceRead namespace_read(TSNode call, TSNode holder, TSNode holder_of_holder, std::string_view source);

// Names and attribute chains read as whole values (an argument, an element, a value assigned,
// returned or yielded, a default, or an object whose `__dict__` is read), gathered while the walk
// runs; when it ends only those that name what an import binds, or spell a path through it, and
// whose head no enclosing function binds to something else, are kept in `imports_read_as_values`
// and `paths_read_as_values`.
class ValueReads {
 public:
  static constexpr std::size_t kModuleLevel = FunctionNesting::kModuleLevel;

  // `child`, a name or an attribute of kind `child_kind`, is where `cursor` stands, below a node
  // of kind `parent_kind`, in the body of the function at `function` (kModuleLevel outside any).
  void note(TSNode child, NodeKind child_kind, NodeKind parent_kind, const TSTreeCursor& cursor,
            std::size_t function, std::string_view source);
  // `object.__dict__`, read in the function at `function`: the namespace of the object is the
  // object itself.
  void note_namespace_read(TSNode object, std::size_t function, std::string_view source);
  // Call once the walk has recorded every import and function, while the source the reads view
  // is still there.
  void keep_imported(const FunctionNesting& nesting, SourceFacts& facts) const;

 private:
  struct Read {
    std::string_view text;
    std::size_t function;
  };
  bool bound_in_function(const FunctionNesting& nesting, const SourceFacts& facts, const Read& read) const;

  std::vector<Read> reads_;
};

}  // namespace ravlet::python
