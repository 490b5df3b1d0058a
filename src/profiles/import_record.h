#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

// Where an import statement sits; shared by every record one statement yields.
struct ImportContext {
  std::string file_stem;
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // byte column, 1-based
  std::optional<std::string> scope;
  bool type_only = false;
  bool script_only = false;
};

// One imported module as written in the source; nothing is resolved here.
struct ImportRecord {
  std::string file_stem;
  // Dotted name of a plain import, or the from-import's module with one leading "." per level.
  std::string module;
  // From-imports only: the imported names as written, "*" for a wildcard.
  std::vector<std::string> names;
  // Names bound in the importing scope (alias, else the name or first dotted segment).
  std::vector<std::string> bound_names;
  // One flag per bound name, each equal to `type_only`.
  std::vector<bool> bound_type_only;
  // One flag per bound name: the statement gives the name as its own alias (`import a as a`,
  // `from m import a as a`), which is how a stub exports what it imports.
  std::vector<bool> bound_as_itself;
  // Innermost enclosing function or class; absent at module level.
  std::optional<std::string> scope;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool type_only = false;
  bool scoped = false;
  // Under the module's `if __name__ == "__main__":`, so it runs only when the file runs as a
  // script, never when the module is imported.
  bool script_only = false;
  // Set only by the module graph on its own copies.
  bool language_ignored = false;

  static ImportRecord make(const ImportContext& context, std::string module, std::vector<std::string> names,
                           std::vector<std::string> bound_names);

  // `import a.b` binds only `a`: the file reaches the module a.b by spelling its path.
  bool binds_first_segment_only() const;
  // How the importing file spells the module a plain import binds: the path for `import a.b`, else
  // the bound name (`import a`, `import a.b as m`). Empty for a from-import.
  std::string_view module_spelling() const;

  friend bool operator==(const ImportRecord&, const ImportRecord&) = default;
};

}  // namespace ravlet
