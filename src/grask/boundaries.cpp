/*
 * Checks forbidden-import rules against a ModuleGraph. Each side of a rule compiles to a
 * ModulePattern: a dotted-name prefix or, when the text holds glob characters, a GlobSet tested
 * against several spellings of a module. match_boundary_rules first marks which rules have a
 * `from` side that matches an internal module. It then reports one must_fix violation for each
 * pair of import edge and matching rule, and lists the labels of rules whose `from` side matched
 * nothing.
 */
#include "grask/boundaries.h"

#include <algorithm>

#include <fmt/core.h>

#include "util/path_components.h"

namespace ravlet {
namespace {

// Prefix matching stops at dot boundaries: "app.core" matches "app.core" and "app.core.db" but not
// "app.corex".
bool matches_prefix(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  return name.size() == prefix.size() || name[prefix.size()] == '.';
}

std::string slash_form(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '.', '/');
  return slashed;
}

// A text that fails to parse or build yields a default-constructed GlobSet rather than an error.
GlobSet compile_side_glob(std::string_view text) {
  Expected<Glob> glob = Glob::parse(text, GlobOptions{.literal_separator = false});
  if (!glob) return GlobSet();
  std::vector<Glob> globs;
  globs.push_back(std::move(*glob));
  Expected<GlobSet> set = GlobSet::build(std::move(globs));
  return set ? std::move(*set) : GlobSet();
}

}  // namespace

bool ModulePattern::matches(const ModuleForms& module) const {
  if (const auto* prefix = std::get_if<Prefix>(&pattern_)) {
    return matches_prefix(module.name, prefix->text) ||
           (!module.plain_name.empty() && matches_prefix(module.plain_name, prefix->text));
  }
  const GlobSet& glob = std::get<GlobSet>(pattern_);
  // path_below_root is tested only when it is non-empty and its length differs from path's, which
  // skips the case where forms() copied path into it.
  return glob.is_match(module.name) || glob.is_match(module.slash_name) || glob.is_match(module.path) ||
         (!module.path_below_root.empty() && module.path_below_root.size() != module.path.size() &&
          glob.is_match(module.path_below_root)) ||
         (!module.plain_name.empty() && glob.is_match(module.plain_name));
}

ModulePattern compile_module_pattern(std::string_view text) {
  // Any of *, ? or [ makes the side a glob; otherwise the whole text is a dotted prefix.
  if (text.find_first_of("*?[") != std::string_view::npos) return ModulePattern(compile_side_glob(text));
  return ModulePattern(ModulePattern::Prefix{std::string(text)});
}

std::vector<BoundaryRule> compile_boundary_rules(const std::vector<ForbiddenImport>& forbidden) {
  std::vector<BoundaryRule> rules;
  rules.reserve(forbidden.size());
  for (const ForbiddenImport& rule : forbidden) {
    // Rules keep the order of `forbidden`, so a rule's index also indexes the `matched` flags.
    rules.push_back(BoundaryRule{compile_module_pattern(rule.from), compile_module_pattern(rule.to),
                                 fmt::format("{} -x-> {}", rule.from, rule.to)});
  }
  return rules;
}

std::vector<std::string> collect_unmatched_boundary_rules(const std::vector<BoundaryRule>& rules,
                                                          const std::vector<bool>& matched) {
  std::vector<std::string> unmatched;
  for (std::size_t index = 0; index < rules.size(); ++index) {
    // `matched` must hold at least one flag for each rule.
    if (!matched[index]) unmatched.push_back(rules[index].label);
  }
  return unmatched;
}

BoundaryCheck match_boundary_rules(const ModuleGraph& graph, const std::vector<ForbiddenImport>& forbidden,
                                   std::string_view root) {
  BoundaryCheck check;
  if (forbidden.empty()) return check;
  const std::vector<BoundaryRule> rules = compile_boundary_rules(forbidden);
  check.rule_count = rules.size();

  // The slash forms are needed only by glob sides; build them once per node rather than per test.
  const bool any_glob = std::any_of(rules.begin(), rules.end(),
                                    [](const BoundaryRule& rule) { return rule.from.is_glob() || rule.to.is_glob(); });
  // These names are looked up by NodeIndex, so nodes() must yield the nodes in index order.
  std::vector<std::string> slash_names;
  if (any_glob) {
    slash_names.reserve(graph.node_count());
    for (const ModuleNode& node : graph.nodes()) slash_names.push_back(slash_form(node.name));
  }
  auto forms = [&](NodeIndex index) {
    const ModuleNode& node = graph.node(index);
    const std::string_view plain = graph.plain_name(index);
    // plain_name is passed only when it differs from the full name, so a module is not tested
    // twice under the same spelling.
    const std::string_view other_name = plain == node.name ? std::string_view() : plain;
    // Without glob sides the slash name stays empty and path_below_root is set to path; prefix
    // sides read only the names.
    if (!any_glob) return ModuleForms{node.name, {}, node.path, node.path, other_name};
    return ModuleForms{node.name, slash_names[index], node.path, path_within_root(node.path, root), other_name};
  };

  std::vector<bool> matched(rules.size(), false);
  for (NodeIndex index = 0; index < graph.node_count(); ++index) {
    // External modules cannot mark a rule as matched, but the edge loop below does not skip them.
    if (graph.node(index).external) continue;
    const ModuleForms module = forms(index);
    for (std::size_t rule = 0; rule < rules.size(); ++rule) {
      if (!matched[rule] && rules[rule].from.matches(module)) matched[rule] = true;
    }
  }

  for (const ImportEdge& edge : graph.edges()) {
    const ModuleForms source = forms(edge.source);
    const ModuleForms target = forms(edge.target);
    for (const BoundaryRule& rule : rules) {
      // Every rule whose two sides both match adds its own violation, so one edge can yield
      // several.
      if (!rule.from.matches(source) || !rule.to.matches(target)) continue;
      check.violations.push_back(BoundaryViolation{ActionLevel::must_fix, std::string(source.name),
                                                   std::string(target.name), std::string(source.path), edge.record.line,
                                                   rule.label});
    }
  }
  check.unmatched_rules = collect_unmatched_boundary_rules(rules, matched);
  return check;
}

}  // namespace ravlet
