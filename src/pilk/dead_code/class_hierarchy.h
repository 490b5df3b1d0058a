#pragma once
// Project classes by name: which project classes each one derives from and which derive from
// it. Base texts are matched by name, never resolved through imports.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "profiles/source_facts.h"
#include "spine/parser/source_file.h"

namespace ravlet {

class ModuleGraph;

// The names each file's module-level imports bind to modules the scan does not hold
// (`collections` of `import collections.abc`), sorted: a base spelled as a path from one of them
// (`collections.abc.Set`) is a class from outside, whatever project class shares its last name.
class OutsideBindings {
 public:
  OutsideBindings() = default;
  OutsideBindings(const ModuleGraph& graph, const std::vector<SourceFile>& files);
  bool is_outside_path(const SourceFile& file, std::string_view base) const;

 private:
  std::unordered_map<const SourceFile*, std::vector<std::string>> names_;
};

// Classes by number, each linked to the project classes that its bases name.
using ClassLinks = std::vector<std::vector<std::uint32_t>>;

// How each class stands to those it derives from: whether a chain of links leads back to it, and
// the longest chain of links above it, which classes deriving from each other share. A class's
// ancestors are never deeper than it is.
struct ClassLevels {
  std::vector<bool> on_cycle;
  std::vector<std::uint32_t> depth;
};
ClassLevels class_levels(const ClassLinks& parents);

struct ClassHierarchy {
  TextSet class_names;
  // Each class name once, in the order its first class was seen (views into `class_names`), so
  // that walks follow numbers and copy no names.
  std::vector<std::string_view> names;
  std::unordered_map<std::string_view, std::uint32_t> numbers;
  // The project classes the bases of each name's first class name, in order, once per mention:
  // the class an override or an export is judged by when several share the name.
  ClassLinks parents;
  ClassLevels levels;  // of `parents`
  // The project classes named by the bases of every class of each name: each of them may be what
  // a receiver of the name holds, so all count for what it inherits.
  ClassLinks every_class_parents;
  std::vector<bool> every_class_on_cycle;  // of `every_class_parents`

  ClassHierarchy() = default;
  ClassHierarchy(ClassHierarchy&&) = default;
  ClassHierarchy& operator=(ClassHierarchy&&) = default;
  // `names` and `numbers` view the names this one holds.
  ClassHierarchy(const ClassHierarchy&) = delete;
  ClassHierarchy& operator=(const ClassHierarchy&) = delete;

  std::optional<std::uint32_t> number(std::string_view name) const {
    auto found = numbers.find(name);
    return found == numbers.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
  }
};

// Bases spelled as a path from an outside binding name no project class.
ClassHierarchy build_class_hierarchy(const std::vector<const SourceFile*>& files, const OutsideBindings& outside);

// Which project classes a base of a class of `file` names, appended to `named` by number: every
// segment of the base that is a project class's name, once per mention; none for a base spelled
// as a path from an outside binding. False when it names none.
bool append_named_classes(const ClassHierarchy& hierarchy, const OutsideBindings& outside, const SourceFile& file,
                          std::string_view base, std::vector<std::uint32_t>& named);

// The name segments of a type or base text: words split at every character that cannot be part
// of a dotted name, each word's dotted parts last to first, empty parts dropped.
std::vector<std::string_view> class_name_segments(std::string_view text);

// The first segment of `text` that names a project class.
std::optional<std::string_view> first_known_class(const ClassHierarchy& hierarchy, std::string_view text);

// Whether a class, or a class it derives from, is among the marked ones, for one set of marks at
// a time. Each class's answer is worked out once per set, so asking for every class of a deep
// chain walks the chain once, not once per class; and no walk goes below the depth of the
// shallowest mark, so a mark below the class asked about costs nothing.
class MarkedAncestors {
 public:
  MarkedAncestors(const ClassLinks& parents, const std::vector<std::uint32_t>& depth);

  // Starts a new set: the answers of the last one are forgotten.
  void mark(std::span<const std::uint32_t> classes);
  bool is_marked(std::uint32_t number) const { return marked_[number] == set_; }
  // The class is marked, or one of its ancestors is.
  bool at_or_above(std::uint32_t number);
  // One of its ancestors is marked; the class itself counts only when its bases lead back to it.
  bool above(std::uint32_t number);
  // Links followed so far, over every set: the work the answers took.
  std::uint64_t steps() const { return steps_; }

 private:
  const ClassLinks& parents_;
  const std::vector<std::uint32_t>& depth_;
  std::uint32_t shallowest_ = 0;  // the least depth of this set's marks
  std::vector<std::uint32_t> marked_;    // == set_: marked in this set
  std::vector<std::uint32_t> answered_;  // == set_: `reached_` holds this set's answer
  std::vector<bool> reached_;
  std::vector<std::uint32_t> seen_;      // == walk_: visited by the current walk
  std::vector<std::uint32_t> visited_;   // the current walk's classes
  struct Frame {
    std::uint32_t number;
    std::uint32_t next_parent;
  };
  std::vector<Frame> stack_;
  std::uint32_t set_ = 0;
  std::uint32_t walk_ = 0;
  std::uint64_t steps_ = 0;
};

}  // namespace ravlet
