#pragma once
// Project classes by name: which project classes each one derives from and which derive from
// it. Base texts are matched by name, never resolved through imports.

#include <optional>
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

struct ClassHierarchy {
  TextSet class_names;
  // Bases of the first class of each name.
  TextMap<std::vector<std::string>> class_bases;
  // Project class -> classes whose base texts mention it, once per mention.
  TextMap<std::vector<std::string>> subclasses;
};

// Bases spelled as a path from an outside binding name no project class.
ClassHierarchy build_class_hierarchy(const std::vector<const SourceFile*>& files, const OutsideBindings& outside);

// The name segments of a type or base text: words split at every character that cannot be part
// of a dotted name, each word's dotted parts last to first, empty parts dropped.
std::vector<std::string_view> class_name_segments(std::string_view text);

// The first segment of `text` that names a project class.
std::optional<std::string_view> first_known_class(const ClassHierarchy& hierarchy, std::string_view text);

// Every segment of every base text that names a project class, in order, repeats kept.
std::vector<std::string> resolve_base_classes(const ClassHierarchy& hierarchy, const std::vector<std::string>& bases);

// Depth-first pre-order; the class itself appears only when a chain of bases leads back to it.
std::vector<std::string> collect_ancestors(const ClassHierarchy& hierarchy, std::string_view class_name);

// The class first, then its descendants depth-first pre-order.
std::vector<std::string> self_and_descendants(const ClassHierarchy& hierarchy, std::string_view class_name);

}  // namespace ravlet
