/*
 * Flags classes whose methods split into groups that share no instance attribute and make no calls
 * to each other, and reports these as divergent change. Classes with a declarative base are
 * skipped. In the other classes, each method that touches at least one self attribute becomes one
 * node of a union-find. Two nodes are joined when they read the same attribute or one calls the
 * other. The number of roots left is the cluster count, and more than one cluster gives a warning.
 */
#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "pilk/smells/detectors.h"
#include "util/dotted_name.h"

namespace ravlet {
namespace {

// Classes whose members are declared data rather than behaviour that could split apart.
constexpr std::array<std::string_view, 6> kDeclarativeBases = {"Enum",     "IntEnum",   "StrEnum",
                                                               "Protocol", "BaseModel", "BaseSettings"};
// With fewer methods than this that touch attributes, cohesion_clusters returns 0, which the
// detector skips like a single cluster.
constexpr std::size_t kMinimumConsideredMethods = 3;
constexpr std::uint32_t kOneCluster = 1;

class UnionFind {
 public:
  // Each index starts as its own root, so a size of n counts n clusters before any join.
  explicit UnionFind(std::size_t size) : parents_(size) { std::iota(parents_.begin(), parents_.end(), 0); }

  std::size_t root(std::size_t index) {
    while (parents_[index] != index) {
      // This halves the path: each node visited is pointed at its grandparent. For example, the
      // chain 3→2→1→0 becomes 3→1→0 after root(3).
      parents_[index] = parents_[parents_[index]];
      index = parents_[index];
    }
    return index;
  }

  void join(std::size_t a, std::size_t b) {
    std::size_t first = root(a);
    std::size_t second = root(b);
    // Only roots are linked, so joining two members of the same set again changes nothing.
    if (first != second) parents_[first] = second;
  }

  std::size_t clusters() {
    std::size_t count = 0;
    // An index is a root exactly when it is its own parent. Calling root(i) here also shortens
    // paths.
    for (std::size_t i = 0; i < parents_.size(); ++i) count += root(i) == i ? 1 : 0;
    return count;
  }

 private:
  std::vector<std::size_t> parents_;
};

bool is_declarative(const ClassFacts& class_facts) {
  // Only the last dotted segment is compared, so "enum.Enum" and "Enum" both match.
  return std::any_of(class_facts.bases.begin(), class_facts.bases.end(), [](const std::string& base) {
    std::string_view last = last_dotted_segment(base);
    return std::find(kDeclarativeBases.begin(), kDeclarativeBases.end(), last) != kDeclarativeBases.end();
  });
}

std::size_t cohesion_clusters(const ClassFacts& class_facts) {
  std::vector<std::pair<std::string_view, const TextSet*>> considered;
  for (const auto& [method, attributes] : class_facts.self_attributes_by_method) {
    // Methods that touch no self attribute are left out, so they neither count towards the minimum
    // nor form clusters of their own.
    if (!attributes.empty()) considered.emplace_back(method, &attributes);
  }
  if (considered.size() < kMinimumConsideredMethods) return 0;
  UnionFind methods(considered.size());
  std::unordered_map<std::string_view, std::size_t> first_user;
  for (std::size_t index = 0; index < considered.size(); ++index) {
    for (const std::string& attribute : *considered[index].second) {
      // The first method to use an attribute is stored, and each later user is joined to it. If a,
      // b and c all use x, then b and c each join a.
      auto [entry, inserted] = first_user.try_emplace(attribute, index);
      if (!inserted) methods.join(index, entry->second);
    }
  }
  for (std::size_t index = 0; index < considered.size(); ++index) {
    auto calls = class_facts.self_calls_by_method.find(considered[index].first);
    if (calls == class_facts.self_calls_by_method.end()) continue;
    for (const std::string& called : calls->second) {
      // A call to a method that is not in `considered`, such as one without attributes, joins
      // nothing.
      auto callee = std::find_if(considered.begin(), considered.end(),
                                 [&](const auto& entry) { return entry.first == called; });
      if (callee != considered.end()) methods.join(index, static_cast<std::size_t>(callee - considered.begin()));
    }
  }
  return methods.clusters();
}

}  // namespace

void detect_divergent_change(const SmellContext& context, std::vector<SmellFinding>& findings) {
  for (const ClassFacts& class_facts : context.facts.classes) {
    if (is_declarative(class_facts)) continue;
    std::size_t clusters = cohesion_clusters(class_facts);
    if (clusters <= kOneCluster) continue;
    findings.push_back(SmellFinding::make(
        SmellKind::divergent_change,
        fmt::format("class splits into {} cohesion clusters (low LCOM) — prone to divergent change", clusters),
        context.path, class_facts.start_line, context.symbol(class_facts), ActionLevel::warning,
        static_cast<std::uint32_t>(clusters), kOneCluster));
  }
}

}  // namespace ravlet
