/*
 * Finds Python imports made at run time by calling `importlib.import_module` or `__import__`, and
 * works out the imported name from the file's own text where it can.
 * `scan_file_for_dynamic_imports` and `scan_text_for_dynamic_imports` first drop files by cheap
 * text and extension checks. `scan_python_dynamic_imports` then parses the text into a tree and
 * makes three preorder walks: one counts how often each simple name is bound, one gives string
 * values to names bound exactly once, and one matches calls whose callee text the file can spell
 * as the import function. Each matched call's first argument is evaluated: a full name becomes an
 * `ImportRecord`, a name holding `*` becomes a pattern, and anything else counts as unresolved.
 * The grammar's field ids are looked up once and shared by every walk.
 */
#include "kestrove/dynamic/python.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "platform/dir.h"
#include "profiles/cursor_walk.h"
#include "profiles/python/syntax.h"
#include "profiles/registry.h"
#include "spine/parser/tree_memory.h"
#include "spine/parser/parse_driver.h"
#include "util/path_components.h"
#include "util/unicode_alphanumeric.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Any one of these substrings lets `scan_text_for_dynamic_imports` go on. It checks them before
// the extension, so the list reaches past the two Python callees, and the Python scan applies its
// own narrower test afterwards.
constexpr std::array<std::string_view, 5> kDynamicImportMarkers = {"import(", "require(", "import_module", "__import__",
                                                                   "import.meta.glob"};
// A call is matched on the exact text of its callee: these two, and the names the file binds
// `importlib` and its `import_module` to. A file that names neither function has nothing to find;
// skipping its parse matters because large generated modules mention only `import_module`.
constexpr std::string_view kImportlib = "importlib";
constexpr std::string_view kImportModule = "import_module";
constexpr std::array<std::string_view, 2> kMatchedCallees = {"importlib.import_module", "__import__"};

// Field ids of the Python grammar by which the walks ask for a node's children; tree-sitter gives
// 0 for a field name the grammar lacks.
struct Syntax {
  TSFieldId left;
  TSFieldId right;
  TSFieldId function;
  TSFieldId arguments;
  TSFieldId name;
  TSFieldId alias;
  TSFieldId module_name;
};

const Syntax& syntax() {
  // Built on the first call from a function-local static, so every later call returns the same ids
  // without asking the grammar again.
  static const Syntax ids = [] {
    const TSLanguage* language = python_profile().grammar();
    auto id = [&](std::string_view name) {
      return ts_language_field_id_for_name(language, name.data(), static_cast<std::uint32_t>(name.size()));
    };
    return Syntax{id("left"), id("right"), id("function"), id("arguments"), id("name"), id("alias"),
                  id("module_name")};
  }();
  return ids;
}

bool kind_is(TSNode node, std::string_view kind) { return kind == ts_node_type(node); }

// Every node, parents before children.
template <typename Visit>
void visit_preorder(TSNode root, Visit&& visit) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  walk_syntax_subtree(cursor, [&](TSNode node) {
    visit(node);
    return true;
  });
  ts_tree_cursor_delete(&cursor);
}

bool is_simple_name(std::string_view text) {
  bool simple = true;
  // True only when the text is valid UTF-8 and each code point is `_` or alphanumeric, so `a.b`,
  // `x[0]` and `a, b` are not simple names.
  const bool valid = for_each_code_point(text, [&](char32_t c) { simple = simple && (c == U'_' || is_alphanumeric(c)); });
  return valid && simple;
}

std::optional<std::string_view> simple_name_of(TSNode node, std::string_view source) {
  // A null node, unreadable text, or any target other than a plain name (an attribute, a
  // subscript, a tuple) gives nothing.
  if (ts_node_is_null(node)) return std::nullopt;
  std::optional<std::string_view> text = python::node_text(node, source);
  if (!text || !is_simple_name(*text)) return std::nullopt;
  return text;
}

using Bindings = std::unordered_map<std::string, std::string>;

// The prefix is whatever comes before the first quote, the delimiter is that quote or three of it,
// and the text must end with the same delimiter. Escapes are kept as written. Example: `f'x{y}z'`
// has prefix `f` and content `x{y}z`, which becomes `x*z`.
std::optional<std::string> string_literal_content(std::string_view text) {
  const std::size_t quote = text.find_first_of("\"'");
  if (quote == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = text.substr(0, quote);
  const char quote_char = text[quote];
  const bool triple = text.size() >= quote + 3 && text[quote + 1] == quote_char && text[quote + 2] == quote_char;
  const std::string_view delimiter = text.substr(quote, triple ? 3 : 1);
  // The length check makes `'''` alone, read as an opening triple quote, give nothing instead of a
  // negative content length.
  if (text.size() < quote + 2 * delimiter.size() || !text.ends_with(delimiter)) return std::nullopt;
  const std::string_view content =
      text.substr(quote + delimiter.size(), text.size() - quote - 2 * delimiter.size());
  bool formatted = false;
  // Any `f` or `F` in the prefix, as in `rf` or `Fr`, marks a formatted string; only then do
  // braces turn into wildcards.
  for (char c : prefix) formatted = formatted || c == 'f' || c == 'F';
  if (formatted && content.find('{') != std::string_view::npos) return placeholders_to_wildcards(content);
  return std::string(content);
}

// Recursion depth is bounded by the tree depth, which the caller has checked.
std::optional<std::string> eval_static_string(TSNode node, std::string_view source, const Bindings& bindings) {
  // Only literals, their implicit concatenation, a binary operator over two such values,
  // parentheses, and names already bound evaluate. Any other node, such as a call, an attribute or
  // a keyword argument, gives nothing, and one unknown part spoils the whole value.
  if (ts_node_is_null(node)) return std::nullopt;
  const std::string_view kind = ts_node_type(node);
  if (kind == "string") {
    std::optional<std::string_view> text = python::node_text(node, source);
    if (!text) return std::nullopt;
    return string_literal_content(*text);
  }
  if (kind == "concatenated_string") {
    std::string joined;
    const std::uint32_t count = ts_node_named_child_count(node);
    for (std::uint32_t index = 0; index < count; ++index) {
      std::optional<std::string> part = eval_static_string(ts_node_named_child(node, index), source, bindings);
      if (!part) return std::nullopt;
      joined += *part;
    }
    return joined;
  }
  // Both sides must evaluate to text and the result is their concatenation; the operator token is
  // not read.
  if (kind == "binary_operator") {
    std::optional<std::string> left = eval_static_string(ts_node_child_by_field_id(node, syntax().left), source, bindings);
    if (!left) return std::nullopt;
    std::optional<std::string> right =
        eval_static_string(ts_node_child_by_field_id(node, syntax().right), source, bindings);
    if (!right) return std::nullopt;
    return *left + *right;
  }
  if (kind == "parenthesized_expression") {
    if (ts_node_named_child_count(node) == 0) return std::nullopt;
    return eval_static_string(ts_node_named_child(node, 0), source, bindings);
  }
  // A name evaluates only to a value that `bind_constant_names` stored earlier in its walk, so a
  // name read before its single assignment is not known.
  if (kind == "identifier") {
    std::optional<std::string_view> name = python::node_text(node, source);
    if (!name) return std::nullopt;
    auto bound = bindings.find(std::string(*name));
    if (bound == bindings.end()) return std::nullopt;
    return bound->second;
  }
  return std::nullopt;
}

// Gives each simple name a net binding count. An assignment or augmented assignment to it adds
// one, and a `for` loop whose target is that name subtracts one. `x = 'a'` alone counts 1; adding
// `x += 'b'` makes 2, and a loop over `x` makes 0, so in neither case is `x` taken for a constant.
std::unordered_map<std::string, std::int64_t> count_simple_name_bindings(TSNode root, std::string_view source) {
  std::unordered_map<std::string, std::int64_t> counts;
  visit_preorder(root, [&](TSNode node) {
    if (kind_is(node, "assignment") || kind_is(node, "augmented_assignment")) {
      if (auto name = simple_name_of(ts_node_child_by_field_id(node, syntax().left), source)) ++counts[std::string(*name)];
    } else if (kind_is(node, "for_statement")) {
      if (auto name = simple_name_of(ts_node_child_by_field_id(node, syntax().left), source)) --counts[std::string(*name)];
    }
  });
  return counts;
}

// Binds a name only when its net count is exactly 1 and its right side evaluates. The walk runs in
// preorder, and assignments in every scope share one map. Example: `base = 'pkg.'` followed by
// `mod = base + 'x'` binds `mod` to `pkg.x`.
Bindings bind_constant_names(TSNode root, std::string_view source,
                             const std::unordered_map<std::string, std::int64_t>& counts) {
  Bindings bindings;
  visit_preorder(root, [&](TSNode node) {
    if (!kind_is(node, "assignment")) return;
    std::optional<std::string_view> name = simple_name_of(ts_node_child_by_field_id(node, syntax().left), source);
    if (!name) return;
    auto count = counts.find(std::string(*name));
    if (count == counts.end() || count->second != 1) return;
    TSNode right = ts_node_child_by_field_id(node, syntax().right);
    if (ts_node_is_null(right)) return;
    if (std::optional<std::string> value = eval_static_string(right, source, bindings)) {
      bindings[std::string(*name)] = std::move(*value);
    }
  });
  return bindings;
}

// The callees that import a module by a computed name in this file: `importlib.import_module` and
// `__import__`, and through the file's own imports `m.import_module` after `import importlib as m`
// and `f` after `from importlib import import_module as f`, wherever the import stands.
std::vector<std::string> matched_callees(TSNode root, std::string_view source) {
  std::vector<std::string> callees(kMatchedCallees.begin(), kMatchedCallees.end());
  // Adds a callee spelling once; the same spelling from a repeated import is dropped.
  auto bind = [&](std::string text) {
    if (std::find(callees.begin(), callees.end(), text) == callees.end()) callees.push_back(std::move(text));
  };
  // (imported name, the name it is bound to) of one imported item.
  auto item = [&](TSNode node) -> std::optional<std::pair<std::string_view, std::string_view>> {
    if (kind_is(node, "dotted_name")) {
      std::optional<std::string_view> name = python::node_text(node, source);
      if (!name) return std::nullopt;
      // A plain `import a.b` binds the dotted name as written.
      return std::pair{*name, *name};
    }
    if (!kind_is(node, "aliased_import")) return std::nullopt;
    std::optional<std::string_view> name = python::node_text(ts_node_child_by_field_id(node, syntax().name), source);
    std::optional<std::string_view> alias = simple_name_of(ts_node_child_by_field_id(node, syntax().alias), source);
    if (!name || !alias) return std::nullopt;
    return std::pair{*name, *alias};
  };
  visit_preorder(root, [&](TSNode node) {
    const bool plain = kind_is(node, "import_statement");
    if (!plain && !kind_is(node, "import_from_statement")) return;
    TSNode module = ts_node_child_by_field_id(node, syntax().module_name);
    // A from-import counts only when its module is exactly `importlib`; for a plain import, each
    // listed item is tested instead.
    if (!plain && python::node_text(module, source) != std::optional<std::string_view>(kImportlib)) return;
    const std::uint32_t count = ts_node_named_child_count(node);
    for (std::uint32_t index = 0; index < count; ++index) {
      TSNode child = ts_node_named_child(node, index);
      // In a from-import the module name is itself a named child, and it is skipped so it is not
      // read as an imported item.
      if (!plain && ts_node_eq(child, module)) continue;
      std::optional<std::pair<std::string_view, std::string_view>> imported = item(child);
      if (!imported) continue;
      const auto [name, bound] = *imported;
      // `import importlib` binds the name the callees above already spell.
      if (plain && name == kImportlib && bound != kImportlib) bind(std::string(bound) + "." + std::string(kImportModule));
      // `from importlib import import_module` adds `import_module`, and `... as f` adds `f`; both
      // become bare callees.
      if (!plain && name == kImportModule) bind(std::string(bound));
    }
  });
  return callees;
}

// Records a name known in full at column 1 of the call's line, marked scoped.
ImportRecord exact_dynamic_import_record(std::string_view stem, std::string module, std::uint32_t line) {
  ImportRecord record;
  record.file_stem = std::string(stem);
  record.module = std::move(module);
  record.line = line;
  record.column = 1;
  record.scoped = true;
  return record;
}

// Matching compares the callee's source text exactly with the file's spellings, so a call reached
// through any other expression is not seen.
void match_import_module_calls(TSNode root, std::string_view source, std::string_view stem, const Bindings& bindings,
                               DynamicImportFindings& findings) {
  const std::vector<std::string> callees = matched_callees(root, source);
  visit_preorder(root, [&](TSNode node) {
    if (!kind_is(node, "call")) return;
    TSNode function = ts_node_child_by_field_id(node, syntax().function);
    if (ts_node_is_null(function)) return;
    std::optional<std::string_view> callee = python::node_text(function, source);
    if (!callee || std::find(callees.begin(), callees.end(), *callee) == callees.end()) return;
    TSNode arguments = ts_node_child_by_field_id(node, syntax().arguments);
    // A matched call without arguments still counts, as unresolved.
    if (ts_node_is_null(arguments) || ts_node_named_child_count(arguments) == 0) {
      ++findings.unresolved;
      return;
    }
    // Only the first named argument is read; `import_module(name='x')` gives a keyword argument,
    // which does not evaluate, so the call counts as unresolved.
    std::optional<std::string> name = eval_static_string(ts_node_named_child(arguments, 0), source, bindings);
    if (!name) {
      ++findings.unresolved;
    } else if (name->find('*') != std::string::npos) {
      findings.patterns.push_back(std::move(*name));
    } else {
      // Tree-sitter rows start at 0 and record lines at 1.
      findings.imports.push_back(exact_dynamic_import_record(stem, std::move(*name), ts_node_start_point(node).row + 1));
    }
  });
}

}  // namespace

std::string placeholders_to_wildcards(std::string_view text) {
  std::string result;
  for (;;) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) {
      result += text;
      return result;
    }
    result += text.substr(0, open);
    result += '*';
    const std::size_t close = text.find('}', open + 1);
    // Example: `a{b}c{d` gives `a*c*`, because the second brace has no close and the rest after
    // its star is dropped.
    if (close == std::string_view::npos) return result;
    text.remove_prefix(close + 1);
  }
}

std::optional<DynamicImportFindings> scan_python_dynamic_imports(std::string_view text, std::string_view stem,
                                                                 SourceParser& parser) {
  const auto holds = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  // A cheap gate before parsing: `__import__` anywhere, or both `importlib` and `import_module`.
  // Even `from importlib import import_module as f` holds both words.
  if (!holds("__import__") && !(holds(kImportlib) && holds(kImportModule))) return std::nullopt;
  // A second parse of its own; the evaluation recurses along the tree, which the parse driver
  // refuses beyond the source intake's depth guard.
  Expected<SyntaxTree> tree = parse_syntax_tree(text, python_profile(), parser);
  if (!tree) return std::nullopt;
  const TSNode root = ts_tree_root_node(tree->get());

  // All counts must be complete before any binding, so a name assigned a second time anywhere,
  // even after its first use, never binds.
  const auto counts = count_simple_name_bindings(root, text);
  const Bindings bindings = bind_constant_names(root, text, counts);
  DynamicImportFindings findings;
  match_import_module_calls(root, text, stem, bindings, findings);
  // The walks' cursors ran on the reserve: what they found may be short.
  if (take_tree_allocation_refusal()) {
    // Partial findings are discarded rather than returned, and the parser is told why for its
    // caller to read.
    parser.note_memory_stop();
    return std::nullopt;
  }
  // A file whose words matched but which makes no matching call reports nothing rather than an
  // empty finding.
  if (findings.imports.empty() && findings.patterns.empty() && findings.unresolved == 0) return std::nullopt;
  return findings;
}

// Unreadable files and text that is not valid UTF-8 are dropped before any check; each call parses
// with a fresh parser.
std::optional<FileDynamicImports> scan_file_for_dynamic_imports(const std::string& path) {
  Expected<std::string> text = platform::read_regular_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  SourceParser parser;
  return scan_text_for_dynamic_imports(path, *text, parser);
}

std::optional<FileDynamicImports> scan_text_for_dynamic_imports(const std::string& path, std::string_view text,
                                                                SourceParser& parser) {
  bool marked = false;
  // Every marker is tested before the extension, so a file without any marker is dropped without
  // its path being looked at.
  for (std::string_view marker : kDynamicImportMarkers) marked = marked || text.find(marker) != std::string_view::npos;
  if (!marked) return std::nullopt;
  // Only an extension of exactly `py` passes, so `.pyi` and `.PY` files are left out.
  if (path_extension(path) != std::optional<std::string_view>("py")) return std::nullopt;
  std::optional<std::string_view> stem = path_file_stem(path);
  // A stem that is missing or not valid UTF-8 becomes empty instead of stopping the scan.
  const std::string_view stem_text = stem && is_valid_utf8(*stem) ? *stem : std::string_view();
  std::optional<DynamicImportFindings> findings = scan_python_dynamic_imports(text, stem_text, parser);
  if (!findings) return std::nullopt;
  return FileDynamicImports{path, std::move(findings->imports), std::move(findings->patterns), findings->unresolved};
}

}  // namespace ravlet
