/*
 * Turns tree-sitter import statements into ImportRecord values and supplies text tests for
 * conditions that guard imports. extract_imports builds one record per module of a plain import,
 * or a single record for a from-import. All of a statement's records share one ImportContext with
 * a 1-based line and column and the caller's scope, type_only and script_only. The condition tests
 * and lies_in_consequence judge the if statements around an import.
 */
#include "profiles/python/imports.h"

#include "profiles/python/syntax.h"
#include "util/dotted_name.h"
#include "util/utf8_text.h"

namespace ravlet::python {

bool is_type_checking_condition(std::string_view condition_text) {
  constexpr std::string_view kName = "TYPE_CHECKING";
  constexpr std::string_view kQualified = ".TYPE_CHECKING";
  std::string_view text = trim_white_space(condition_text);
  // `typing.TYPE_CHECKING` matches. `not TYPE_CHECKING` and `TYPE_CHECKING or x` do not, since the
  // text must equal or end with the name.
  return text == kName || (text.size() > kName.size() && text.ends_with(kQualified));
}

bool is_main_guard_condition(std::string_view condition_text) {
  constexpr std::string_view kName = "__name__";
  auto is_main = [](std::string_view text) { return text == "\"__main__\"" || text == "'__main__'"; };
  // `if (__name__ == "__main__"):` is the same guard; a pair that is not the outer one, as in
  // `(a) == (b)`, leaves a text that matches neither side below.
  condition_text = trim_white_space(condition_text);
  // Outer parentheses are peeled repeatedly: `((__name__ == '__main__'))` becomes `__name__ ==
  // '__main__'`.
  while (condition_text.size() >= 2 && condition_text.front() == '(' && condition_text.back() == ')') {
    condition_text = trim_white_space(condition_text.substr(1, condition_text.size() - 2));
  }
  std::size_t equals = condition_text.find("==");
  // A second == means a chained or compound comparison, which is not the guard.
  if (equals == std::string_view::npos || condition_text.find("==", equals + 2) != std::string_view::npos) return false;
  std::string_view left = trim_white_space(condition_text.substr(0, equals));
  std::string_view right = trim_white_space(condition_text.substr(equals + 2));
  return (left == kName && is_main(right)) || (is_main(left) && right == kName);
}

bool lies_in_consequence(TSNode if_statement, TSNode node) {
  TSNode body = field(if_statement, fields().consequence);
  if (is_null(body)) return false;
  // Judged by byte span: the node must lie wholly within the consequence block, so a node in the
  // condition, an elif or an else falls outside it.
  return ts_node_start_byte(node) >= ts_node_start_byte(body) && ts_node_end_byte(node) <= ts_node_end_byte(body);
}

std::optional<std::pair<std::string, std::string>> extract_import_alias(TSNode child, std::string_view source) {
  switch (kind_of(child)) {
    case NodeKind::dotted_name: {
      auto module = node_text(child, source);
      if (!module) return std::nullopt;
      // `import a.b.c` binds a, the first segment, while the record keeps the full module a.b.c.
      return std::pair{std::string(*module), std::string(first_dotted_segment(*module))};
    }
    case NodeKind::aliased_import: {
      auto module = node_text(field(child, fields().name), source);
      if (!module) return std::nullopt;
      auto alias = node_text(field(child, fields().alias), source);
      // Without an alias, the first segment is bound, as for a plain dotted name.
      return std::pair{std::string(*module), std::string(alias ? *alias : first_dotted_segment(*module))};
    }
    default:
      return std::nullopt;
  }
}

std::vector<ImportRecord> extract_imports(TSNode statement, std::string_view source, std::string_view file_stem,
                                          std::optional<std::string_view> scope, bool type_only,
                                          bool script_only) {
  std::vector<ImportRecord> records;
  NodeKind kind = kind_of(statement);
  if (kind != NodeKind::import_statement && kind != NodeKind::import_from_statement) return records;

  TSPoint start = ts_node_start_point(statement);
  ImportContext context{
      .file_stem = std::string(file_stem),
      .line = start.row + 1,
      .column = start.column + 1,
      .scope = scope ? std::optional<std::string>(*scope) : std::nullopt,
      .type_only = type_only,
      .script_only = script_only,
  };

  if (kind == NodeKind::import_statement) {
    for_each_element(statement, [&](TSNode child) {
      if (auto alias = extract_import_alias(child, source)) {
        // Only an explicit `import x as x` counts as bound to itself. A plain `import x` gives the
        // same pair but false.
        const bool as_itself = kind_of(child) == NodeKind::aliased_import && alias->first == alias->second;
        ImportRecord& record =
            records.emplace_back(ImportRecord::make(context, std::move(alias->first), {}, {std::move(alias->second)}));
        record.bound_as_itself.front() = as_itself;
      }
    });
    return records;
  }

  TSNode module_node = field(statement, fields().module_name);
  std::string module(node_text(module_node, source).value_or(std::string_view()));
  std::vector<std::string> names;
  std::vector<std::string> bound_names;
  std::vector<bool> as_itself;
  for_each_element(statement, [&](TSNode child) {
    // The module name is itself a child of the statement, so it is skipped to keep it out of the
    // imported names.
    if (same_node(child, module_node)) return;
    switch (kind_of(child)) {
      case NodeKind::identifier:
      case NodeKind::dotted_name:
        if (auto text = node_text(child, source)) {
          names.emplace_back(*text);
          bound_names.emplace_back(*text);
          as_itself.push_back(false);
        }
        break;
      case NodeKind::aliased_import: {
        auto name = node_text(field(child, fields().name), source);
        if (!name) break;
        auto alias = node_text(field(child, fields().alias), source);
        names.emplace_back(*name);
        bound_names.emplace_back(alias ? *alias : *name);
        as_itself.push_back(alias && *alias == *name);
        break;
      }
      // A wildcard adds "*" to names but no bound name or flag, so names can be longer than
      // bound_names and as_itself.
      case NodeKind::wildcard_import:
        names.emplace_back("*");
        break;
      default:
        break;
    }
  });
  records.push_back(ImportRecord::make(context, std::move(module), std::move(names), std::move(bound_names)));
  records.back().bound_as_itself = std::move(as_itself);
  return records;
}

}  // namespace ravlet::python
