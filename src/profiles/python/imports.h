#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "profiles/import_record.h"

namespace ravlet::python {

// The records of one import statement; any other node gives none. The statement's text is
// kept as written: relative imports keep their dots and nothing is resolved.
std::vector<ImportRecord> extract_imports(TSNode statement, std::string_view source, std::string_view file_stem,
                                          std::optional<std::string_view> scope, bool type_only,
                                          bool script_only = false);

// One named child of a plain import -> (module, bound name).
std::optional<std::pair<std::string, std::string>> extract_import_alias(TSNode child, std::string_view source);

// True for "TYPE_CHECKING" and for any longer condition ending in ".TYPE_CHECKING".
bool is_type_checking_condition(std::string_view condition_text);

// True for `__name__ == "__main__"` and `"__main__" == __name__`, either quote.
bool is_main_guard_condition(std::string_view condition_text);

// True when `node` lies in the body of `if_statement` itself, not in its condition or in an
// elif or else clause.
bool lies_in_consequence(TSNode if_statement, TSNode node);

}  // namespace ravlet::python
