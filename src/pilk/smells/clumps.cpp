/*
 * Finds groups of parameter names that recur together across a file's function signatures and
 * reports each connected set of such groups as one data-clump finding. Each signature's names
 * become every k-name combination, and a map records which functions carry each one; overloads of
 * a function count as that one function. Groups carried by enough functions become candidates.
 * Candidates that differ by at most one name are merged with union-find. Each merged cluster
 * yields one finding naming the union of its names and its distinct functions.
 */
#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pilk/smells/detectors.h"
#include "pilk/smells/overloads.h"
#include "profiles/registry.h"
#include "pilk/smells/rule_helpers.h"

namespace ravlet {
namespace {

// Bounds the combination count per function: ten names with k = 3 give 120 groups.
constexpr std::size_t kMaximumNamesPerSignature = 10;

using Group = std::vector<std::string_view>;  // names in ascending byte order

struct GroupEntry {
  std::vector<std::size_t> functions;  // positions in the file's function list, each function once
  std::uint64_t start_line = 0;
};

struct Cluster {
  std::set<std::string_view> names;
  std::set<std::size_t> functions;
  std::uint64_t start_line = 0;
};

// Sorting and deduplicating puts the names in the ascending order every Group must keep. When more
// than ten remain, only the first ten in that order are kept, so later names never join a group.
std::vector<std::string_view> signature_names(const FunctionFacts& function) {
  std::vector<std::string_view> names;
  for (const std::string& name : function.parameters) {
    if (name != "self" && name != "cls") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.size() > kMaximumNamesPerSignature) names.resize(kMaximumNamesPerSignature);
  return names;
}

// Calls `visit` with every k-name combination of `names`, each in ascending order.
template <typename Visit>
void for_each_combination(const std::vector<std::string_view>& names, std::size_t k, Visit&& visit) {
  // Needs 1 <= k <= names.size(); the caller ensures both, since k is at least 2 and shorter
  // signatures are skipped.
  std::vector<std::size_t> picks(k);
  std::iota(picks.begin(), picks.end(), 0);
  Group group(k);
  while (true) {
    for (std::size_t i = 0; i < k; ++i) group[i] = names[picks[i]];
    visit(group);
    // Steps back to the rightmost pick that can still advance; pick i-1 is exhausted when it sits
    // at size-k+(i-1). With four names and k = 2 the picks run
    // {0,1},{0,2},{0,3},{1,2},{1,3},{2,3}, after which no pick can advance and the loop returns.
    std::size_t i = k;
    while (i > 0 && picks[i - 1] == names.size() - k + (i - 1)) --i;
    if (i == 0) return;
    ++picks[i - 1];
    // The picks after the advanced one restart as consecutive indexes, which keeps every
    // combination ascending and visits each one once.
    for (std::size_t j = i; j < k; ++j) picks[j] = picks[j - 1] + 1;
  }
}

// Union-find root lookup with path halving: each step points the node at its grandparent, so later
// lookups walk shorter paths.
std::size_t representative(std::vector<std::size_t>& parents, std::size_t index) {
  while (parents[index] != index) {
    parents[index] = parents[parents[index]];
    index = parents[index];
  }
  return index;
}

// Relies on `a` being sorted for binary_search, which every Group is.
std::size_t shared_names(const Group& a, const Group& b) {
  std::size_t count = 0;
  for (std::string_view name : b) count += std::binary_search(a.begin(), a.end(), name) ? 1 : 0;
  return count;
}

std::string joined(const std::set<std::string_view>& names, std::string_view separator) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

}  // namespace

void detect_data_clumps(const SmellContext& context, std::vector<SmellFinding>& findings) {
  const Smells& smells = context.settings;
  if (smells.is_disabled(SmellKind::data_clump)) return;
  // Configured minimums below 3, including 0 and 1, fall back to pairs.
  const std::size_t k = smells.data_clump_min_fields >= 3 ? static_cast<std::size_t>(smells.data_clump_min_fields) : 2;
  const std::vector<FunctionFacts>& functions = context.facts.functions;

  // A function's @overload signatures and its implementation count as the one function they are.
  const std::vector<std::size_t> one_function = one_function_positions(functions);
  std::map<Group, GroupEntry> groups;
  for (std::size_t position = 0; position < functions.size(); ++position) {
    std::vector<std::string_view> names = signature_names(functions[position]);
    if (names.size() < k) continue;
    // An empty mapping means no folding, so the position stands for itself.
    const std::size_t function = one_function.empty() ? position : one_function[position];
    for_each_combination(names, k, [&](const Group& group) {
      auto [entry, inserted] = groups.try_emplace(group);
      // The group's line comes from the first function in file order that carries it.
      if (inserted) entry->second.start_line = functions[position].start_line;
      entry->second.functions.push_back(function);
    });
  }
  // With folding, an overload and its implementation push the same function twice, so the list is
  // deduplicated to count functions rather than signatures. Without folding, a position is pushed
  // at most once per group because a signature's names are distinct.
  if (!one_function.empty()) {
    for (auto& [group, entry] : groups) {
      std::sort(entry.functions.begin(), entry.functions.end());
      entry.functions.erase(std::unique(entry.functions.begin(), entry.functions.end()), entry.functions.end());
    }
  }

  // Pointers into `groups` stay valid because the map is not changed after this point.
  std::vector<std::pair<const Group*, const GroupEntry*>> candidates;
  for (const auto& [group, entry] : groups) {
    if (entry.functions.size() >= smells.data_clump_min_occurrences) candidates.emplace_back(&group, &entry);
  }
  std::vector<std::size_t> parents(candidates.size());
  std::iota(parents.begin(), parents.end(), 0);
  for (std::size_t a = 0; a < candidates.size(); ++a) {
    for (std::size_t b = a + 1; b < candidates.size(); ++b) {
      // Groups join when they share at least k-1 names. With k = 3, {a,b,c} and {a,b,d} share two
      // and merge, but {a,b,c} and {a,d,e} share one and do not. Joins are transitive, so {a,b,d}
      // merging with {a,d,e} pulls all three groups into one cluster.
      if (shared_names(*candidates[a].first, *candidates[b].first) + 1 < k) continue;
      std::size_t root_a = representative(parents, a);
      std::size_t root_b = representative(parents, b);
      if (root_a != root_b) parents[root_a] = root_b;
    }
  }

  std::map<std::size_t, Cluster> clusters;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    // Candidates come in ascending group order, so a cluster's line is that of its lowest-sorted
    // group and not necessarily its earliest line.
    auto [cluster, inserted] = clusters.try_emplace(representative(parents, index));
    if (inserted) cluster->second.start_line = candidates[index].second->start_line;
    cluster->second.names.insert(candidates[index].first->begin(), candidates[index].first->end());
    cluster->second.functions.insert(candidates[index].second->functions.begin(),
                                     candidates[index].second->functions.end());
  }

  for (const auto& [root, cluster] : clusters) {
    // Counts distinct functions across all merged groups, so it can exceed the count of any single
    // group.
    std::size_t count = cluster.functions.size();
    findings.push_back(SmellFinding::make(
        SmellKind::data_clump,
        fmt::format("fields ({}) recur together across {} signatures — consider {}", joined(cluster.names, ", "),
                    count, context.semantics.record_suggestion()),
        context.path, cluster.start_line, joined(cluster.names, "+"), ActionLevel::advisory,
        static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(smells.data_clump_min_occurrences)));
  }
}

}  // namespace ravlet
