/*
 * Builds the facts of one Python class_definition node from its syntax tree: name, line span,
 * bases, attributes with a known type, the bare names its body reads, methods with their lines,
 * stub methods, and whether the class is abstract. extract_class_facts first fills the list-valued
 * facts through the extractors, then walks the body's direct statements once, handing each plain
 * or decorated function definition to add_method, which appends to the same ClassFacts. A class
 * becomes abstract through a base whose last dotted segment is an abstract base, or through any
 * method decorated with abstractmethod; such methods never count as stubs.
 */
#include "profiles/python/class_facts.h"

#include <array>
#include <optional>
#include <string>

#include "profiles/python/class_body_reads.h"
#include "profiles/python/node_readers.h"
#include "profiles/python/syntax.h"
#include "util/unicode_alphanumeric.h"
#include "util/dotted_name.h"
#include "util/utf8_text.h"

namespace ravlet::python {
namespace {

// Matched against the last dotted segment only, so `abc.ABC` and `typing.Protocol` count as much
// as the bare names.
constexpr std::array<std::string_view, 3> kAbstractBases = {"Protocol", "ABCMeta", "ABC"};
constexpr std::string_view kAbstractMethodDecorator = "abstractmethod";
constexpr std::string_view kNotImplemented = "NotImplementedError";

bool is_abstract_base(std::string_view base) {
  std::string_view segment = last_dotted_segment(base);
  for (std::string_view name : kAbstractBases) {
    if (segment == name) return true;
  }
  return false;
}

// True only when the text decodes as UTF-8 and every code point is an underscore or alphanumeric,
// so a left side such as `self.x` or `a, b` is refused.
bool is_plain_name(std::string_view text) {
  bool plain = true;
  bool valid = for_each_code_point(text, [&](char32_t c) { plain = plain && (c == '_' || is_alphanumeric(c)); });
  return valid && plain;
}

// Every run of white space becomes one blank.
std::string collapse_white_space(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  bool in_run = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8Character character = decode_utf8_character(text, pos);
    std::size_t length = character.length;
    // A byte that does not decode gives length 0; it is then copied as a single byte, never counts
    // as white space, and the loop still advances. Example: `a \t\n b` becomes `a b`, since only
    // the first character of a run pushes a blank.
    bool white = length != 0 && is_unicode_white_space(character.code_point);
    if (length == 0) length = 1;
    if (white) {
      if (!in_run) collapsed.push_back(' ');
    } else {
      collapsed.append(text.substr(pos, length));
    }
    in_run = white;
    pos += length;
  }
  return collapsed;
}

// A body that only passes or raises NotImplementedError, docstrings aside.
bool is_stub_body(TSNode body, std::string_view source) {
  // Counts the non-docstring statements and keeps the last one; anything but exactly one, a body
  // of only a docstring included, is not a stub.
  std::optional<TSNode> only;
  std::size_t statements = 0;
  for_each_named_child(body, [&](TSNode statement) {
    if (is_docstring_statement(statement, source)) return;
    ++statements;
    only = statement;
  });
  if (statements != 1) return false;
  switch (kind_of(*only)) {
    case NodeKind::pass_statement:
      return true;
    case NodeKind::raise_statement: {
      auto text = node_text(*only, source);
      return text && text->find(kNotImplemented) != std::string_view::npos;
    }
    default:
      return false;
  }
}

void add_method(TSNode function, const std::vector<std::string>& decorators, std::string_view source,
                ClassFacts& facts) {
  auto name = node_name_text(function, source);
  // A definition without a readable name adds nothing, not even the abstract mark of its
  // decorators.
  if (!name) return;
  bool abstract = false;
  // Any decorator whose last dotted segment is abstractmethod, such as `abc.abstractmethod`, marks
  // the method and the whole class abstract.
  for (const std::string& decorator : decorators) abstract = abstract || last_dotted_segment(decorator) == kAbstractMethodDecorator;
  if (abstract) facts.is_abstract = true;
  // methods and method_lines are pushed together, so the same index names a method and its start
  // line.
  facts.methods.emplace_back(*name);
  facts.method_lines.push_back(start_line(function));
  TSNode body = field(function, fields().body);
  // An abstract method's pass body is expected, so it is kept out of stub_methods.
  if (!abstract && !is_null(body) && is_stub_body(body, source)) facts.stub_methods.emplace_back(*name);
}

std::optional<ClassAttribute> class_attribute(TSNode statement, std::string_view source) {
  TSNode assignment = statement;
  // Takes an assignment wrapped in an expression_statement or given directly; any other statement
  // kind yields nothing.
  if (kind_of(statement) == NodeKind::expression_statement) {
    assignment = first_child_of_kind(statement, NodeKind::assignment);
  } else if (kind_of(statement) != NodeKind::assignment) {
    return std::nullopt;
  }
  if (is_null(assignment)) return std::nullopt;
  auto name = node_text(field(assignment, fields().left), source);
  if (!name || !is_plain_name(*name)) return std::nullopt;

  // The annotation, trimmed, is the type when present; otherwise the class name that
  // constructor_class_name reads from the right side stands in, and with neither the assignment is
  // no attribute. Example: `x: int = Foo()` gives type `int`, inferred `Foo`, annotated true; `x =
  // Foo()` gives type `Foo`, annotated false.
  std::optional<std::string> inferred;
  if (auto constructed = constructor_class_name(field(assignment, fields().right), source)) inferred = std::string(*constructed);
  std::optional<std::string_view> type;
  if (auto annotation = node_text(field(assignment, fields().type), source)) type = trim_white_space(*annotation);
  const bool annotated = type.has_value();
  if (!type && inferred) type = *inferred;
  if (!type) return std::nullopt;
  // The type text has its white space collapsed, so `Dict[str,\n    int]` is stored as `Dict[str,
  // int]`.
  return ClassAttribute{std::string(*name), collapse_white_space(*type), std::move(inferred), start_line(assignment),
                        annotated};
}

}  // namespace

// Only the body's direct statements are read; assignments inside methods or nested blocks are not
// seen here.
std::vector<ClassAttribute> extract_class_attributes(TSNode class_definition, std::string_view source) {
  std::vector<ClassAttribute> attributes;
  TSNode body = field(class_definition, fields().body);
  if (is_null(body)) return attributes;
  for_each_named_child(body, [&](TSNode statement) {
    if (auto attribute = class_attribute(statement, source)) attributes.push_back(std::move(*attribute));
  });
  return attributes;
}

ClassFacts extract_class_facts(TSNode class_definition, std::string_view source) {
  ClassFacts facts;
  if (auto name = node_name_text(class_definition, source)) facts.name = *name;
  facts.start_line = start_line(class_definition);
  facts.end_line = end_line(class_definition);
  facts.bases = extract_bases(class_definition, source);
  facts.other_bases = extract_other_bases(class_definition, source);
  facts.attributes = extract_class_attributes(class_definition, source);
  facts.body_reads = extract_class_body_reads(class_definition, source);
  // Bases are checked first; add_method may later set is_abstract as well, but never clears it.
  for (const std::string& base : facts.bases) facts.is_abstract = facts.is_abstract || is_abstract_base(base);

  TSNode body = field(class_definition, fields().body);
  if (is_null(body)) return facts;
  // One empty list serves every undecorated method.
  const std::vector<std::string> no_decorators;
  for_each_named_child(body, [&](TSNode statement) {
    switch (kind_of(statement)) {
      case NodeKind::decorated_definition: {
        TSNode definition = field(statement, fields().definition);
        // A decorated class nested in the body is skipped; only functions become methods.
        if (kind_of(definition) == NodeKind::function_definition) {
          add_method(definition, extract_decorators(statement, source), source, facts);
        }
        break;
      }
      case NodeKind::function_definition:
        add_method(statement, no_decorators, source, facts);
        break;
      default:
        break;
    }
  });
  return facts;
}

void append_class_facts(TSNode class_definition, std::string_view source, std::vector<ClassFacts>& out) {
  out.push_back(extract_class_facts(class_definition, source));
}

}  // namespace ravlet::python
