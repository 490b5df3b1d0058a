#pragma once
// Boundary rules: modules matching a rule's `from` side must not import modules matching its
// `to` side.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "findings/records.h"
#include "spine/graph/module_graph.h"
#include "util/glob.h"

namespace ravlet {

// One forbidden direction as the user wrote it.
struct ForbiddenImport {
  std::string from;
  std::string to;
};

// The forms of a module a side is tried on.
struct ModuleForms {
  std::string_view name;        // pkg.sub.mod
  std::string_view slash_name;  // pkg/sub/mod
  std::string_view path;        // the module's file; empty for an external module
  std::string_view path_below_root;  // the part of `path` below the scan root; empty: not tried
  // The file's name from its own root where the module is named otherwise (a plain name that an
  // earlier file took): the file has both names, so a rule that names either holds for it.
  std::string_view plain_name;  // empty: not tried
};

// One side of a rule. A text with "*", "?" or "[" is a glob (where "*" also crosses "/"),
// tried on the dotted name, the slash form, the file path and its part below the scan root; any
// other text is a module prefix that matches the module itself and everything below it.
class ModulePattern {
 public:
  struct Prefix {
    std::string text;
  };

  explicit ModulePattern(Prefix prefix) : pattern_(std::move(prefix)) {}
  explicit ModulePattern(GlobSet glob) : pattern_(std::move(glob)) {}

  bool is_glob() const { return std::holds_alternative<GlobSet>(pattern_); }
  bool matches(const ModuleForms& module) const;

 private:
  std::variant<Prefix, GlobSet> pattern_;
};

struct BoundaryRule {
  ModulePattern from;
  ModulePattern to;
  std::string label;  // "{from} -x-> {to}"
};

struct BoundaryCheck {
  std::vector<BoundaryViolation> violations;
  std::vector<std::string> unmatched_rules;  // labels of rules whose `from` side matches no internal module
  std::size_t rule_count = 0;
};

// A glob that does not compile matches nothing.
ModulePattern compile_module_pattern(std::string_view text);
std::vector<BoundaryRule> compile_boundary_rules(const std::vector<ForbiddenImport>& forbidden);
std::vector<std::string> collect_unmatched_boundary_rules(const std::vector<BoundaryRule>& rules,
                                                          const std::vector<bool>& matched);

// Every edge counts, type-only and function-scoped imports included. `root`: the scan root, which
// the files of the graph's modules lie below.
BoundaryCheck match_boundary_rules(const ModuleGraph& graph, const std::vector<ForbiddenImport>& forbidden,
                                   std::string_view root);

}  // namespace ravlet
