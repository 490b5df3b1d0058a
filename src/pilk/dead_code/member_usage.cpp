#include "pilk/dead_code/member_usage.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pilk/dead_code/class_hierarchy.h"
#include "pilk/dead_code/facts_lookup.h"
#include "profiles/registry.h"

namespace ravlet {
namespace {

std::string pair_key(std::string_view class_name, std::string_view member) {
  std::string key;
  key.reserve(class_name.size() + 1 + member.size());
  key.append(class_name).push_back('\0');
  key.append(member);
  return key;
}

using dead_code::decorators_of;
using dead_code::lookup;
using NameSet = std::unordered_set<std::string_view>;

// Everything one build needs across files.
class UsageBuilder {
 public:
  UsageBuilder(const std::vector<const SourceFile*>& files, const OutsideBindings& outside)
      : files_(files), outside_(outside), hierarchy_(build_class_hierarchy(files, outside)) {}

  MemberUsage build() {
    count_attributes();
    classes_with_self_use();
    collect_overriding_methods();
    collect_exported_classes();
    collect_outside_derived_classes();
    collect_named_classes();
    for (const SourceFile* file : files_) {
      const SourceFacts& facts = *file->facts;
      collect_typed_member_refs(facts);
      collect_untyped_member_names(facts);
      collect_returned_member_refs(facts);
      usage_.chained_member_names.insert(facts.attribute_names.begin(), facts.attribute_names.end());
      usage_.quoted_names.insert(facts.string_literals.begin(), facts.string_literals.end());
    }
    return std::move(usage_);
  }

 private:
  void count_attributes();
  void classes_with_self_use();
  void collect_overriding_methods();
  void collect_exported_classes();
  void collect_outside_derived_classes();
  void collect_package_init_names(const SourceFile& file, std::vector<std::string>& listed) const;
  void collect_exported_names(const std::vector<ImportRecord>& imports, std::vector<std::string>& listed) const;
  void collect_typed_member_refs(const SourceFacts& facts);
  void collect_untyped_member_names(const SourceFacts& facts);
  void collect_returned_member_refs(const SourceFacts& facts);
  template <typename Members>
  void add_typed_refs(std::string_view class_name, const Members& members, ClassMemberSet& refs);
  const std::vector<std::string>& descendants(std::string_view class_name);
  const std::vector<std::string>& ancestors(std::string_view class_name);
  void collect_named_classes();
  const std::vector<std::string>& inherited_from(std::string_view class_name);

  const std::vector<const SourceFile*>& files_;
  const OutsideBindings& outside_;
  ClassHierarchy hierarchy_;
  // Every class of a name, for what a typed receiver of that name inherits: several classes of
  // one name may each be the receiver's, so all their bases and methods count.
  struct NamedClass {
    const SourceFile* file;
    const ClassFacts* facts;
  };
  std::unordered_map<std::string_view, std::vector<NamedClass>> named_classes_;
  bool defined_by_any(std::string_view class_name, std::string_view method) const;
  bool defined_by_every(std::string_view class_name, std::string_view method) const;
  TextMap<std::vector<std::string>> inherited_from_;  // walked once per class name
  TextMap<std::vector<std::string>> descendants_;
  TextMap<std::vector<std::string>> ancestors_;  // both walked once per class, however many receivers
  MemberUsage usage_;
};

void UsageBuilder::count_attributes() {
  for (const SourceFile* file : files_) {
    const DeadCodeHooks& hooks = profile_for(file->language).dead_code_hooks;
    const SourceFacts& facts = *file->facts;
    for (const ClassFacts& class_facts : facts.classes) {
      if (hooks.is_data_class(class_facts, decorators_of(facts, class_facts.name))) continue;
      for (const ClassAttribute& attribute : class_facts.attributes) {
        if (attribute.name.starts_with('_') || hooks.is_framework_managed_attribute(attribute)) continue;
        ++usage_.attribute_counts[attribute.name];
      }
    }
  }
}

void UsageBuilder::classes_with_self_use() {
  for (const SourceFile* file : files_) {
    for (const ClassFacts& class_facts : file->facts->classes) {
      bool reads_self = std::any_of(class_facts.self_attributes_by_method.begin(),
                                    class_facts.self_attributes_by_method.end(),
                                    [](const auto& entry) { return !entry.second.empty(); });
      if (reads_self) usage_.live_classes.insert(class_facts.name);
    }
  }
}

void UsageBuilder::collect_overriding_methods() {
  // Views into the facts, which outlive the build. Classes share entries by name: a later class
  // of a name replaces the method set of an earlier one.
  std::unordered_map<std::string_view, NameSet> methods_by_class;
  std::vector<std::string_view> order;
  for (const SourceFile* file : files_) {
    for (const ClassFacts& class_facts : file->facts->classes) {
      auto [it, inserted] = methods_by_class.insert_or_assign(
          class_facts.name, NameSet(class_facts.methods.begin(), class_facts.methods.end()));
      if (inserted) order.push_back(it->first);
    }
  }
  std::vector<const NameSet*> ancestor_methods;
  for (std::string_view class_name : order) {
    const NameSet& methods = methods_by_class.find(class_name)->second;
    if (methods.empty()) continue;
    ancestor_methods.clear();
    for (const std::string& ancestor : ancestors(class_name)) {
      auto it = methods_by_class.find(ancestor);
      if (it != methods_by_class.end()) ancestor_methods.push_back(&it->second);
    }
    for (std::string_view method : methods) {
      bool overrides = std::any_of(ancestor_methods.begin(), ancestor_methods.end(),
                                   [&](const NameSet* set) { return set->contains(method); });
      if (overrides) usage_.overriding_methods.insert(class_name, method);
    }
  }
}

void UsageBuilder::collect_exported_classes() {
  std::vector<std::string> listed;
  for (const SourceFile* file : files_) {
    const SourceFacts& facts = *file->facts;
    if (facts.dunder_all) {
      for (const std::string& name : *facts.dunder_all) {
        if (hierarchy_.class_names.contains(name)) listed.push_back(name);
      }
    }
    collect_package_init_names(*file, listed);
  }
  for (const std::string& name : listed) {
    if (!usage_.exported_classes.insert(name).second) continue;
    for (const std::string& ancestor : ancestors(name)) usage_.exported_classes.insert(ancestor);
  }
}

// A base names the project's classes it mentions, as the hierarchy reads it; one that names none
// and is not known to call nothing is outside. A base that is no name at all (a call, a splat)
// cannot be told apart from an outside one. Every class of a name counts, and what derives from
// an outside-derived class, through plain or subscripted bases, is outside-derived too.
void UsageBuilder::collect_outside_derived_classes() {
  std::unordered_map<std::string_view, std::vector<std::string_view>> derived;  // project class -> its subclasses
  std::vector<std::string_view> pending;
  auto names_project_class = [&](std::string_view base, std::string_view class_name) {
    bool named = false;
    for (std::string_view segment : class_name_segments(base)) {
      auto known = hierarchy_.class_names.find(segment);
      if (known == hierarchy_.class_names.end()) continue;
      derived[*known].push_back(class_name);
      named = true;
    }
    return named;
  };
  for (const SourceFile* file : files_) {
    const DeadCodeHooks& hooks = profile_for(file->language).dead_code_hooks;
    for (const ClassFacts& class_facts : file->facts->classes) {
      // Every base is read, outside or not, for the links to the project classes it names.
      bool outside = false;
      auto read = [&](const std::string& base) {
        bool named = !outside_.is_outside_path(*file, base) && names_project_class(base, class_facts.name);
        if (!named && (base.empty() || !hooks.is_inert_base(base))) outside = true;
      };
      std::for_each(class_facts.bases.begin(), class_facts.bases.end(), read);
      std::for_each(class_facts.other_bases.begin(), class_facts.other_bases.end(), read);
      if (outside && usage_.outside_derived_classes.insert(class_facts.name).second) {
        pending.push_back(class_facts.name);
      }
    }
  }
  while (!pending.empty()) {
    std::string_view class_name = pending.back();
    pending.pop_back();
    auto subclasses = derived.find(class_name);
    if (subclasses == derived.end()) continue;
    for (std::string_view subclass : subclasses->second) {
      if (usage_.outside_derived_classes.insert(std::string(subclass)).second) pending.push_back(subclass);
    }
  }
}

// A package's init file re-exports what it imports.
void UsageBuilder::collect_package_init_names(const SourceFile& file, std::vector<std::string>& listed) const {
  if (profile_for(file.language).module_semantics.is_package_init(file.path)) {
    collect_exported_names(file.facts->imports, listed);
  }
}

void UsageBuilder::collect_exported_names(const std::vector<ImportRecord>& imports,
                                          std::vector<std::string>& listed) const {
  for (const ImportRecord& record : imports) {
    if (record.type_only || record.scoped) continue;
    for (const std::string& name : record.names) {
      if (!name.starts_with('_') && hierarchy_.class_names.contains(name)) listed.push_back(name);
    }
  }
}

const std::vector<std::string>& UsageBuilder::ancestors(std::string_view class_name) {
  auto it = ancestors_.find(class_name);
  if (it == ancestors_.end()) it = ancestors_.emplace(std::string(class_name), collect_ancestors(hierarchy_, class_name)).first;
  return it->second;
}

const std::vector<std::string>& UsageBuilder::descendants(std::string_view class_name) {
  auto it = descendants_.find(class_name);
  if (it == descendants_.end()) {
    it = descendants_.emplace(std::string(class_name), self_and_descendants(hierarchy_, class_name)).first;
  }
  return it->second;
}

void UsageBuilder::collect_named_classes() {
  for (const SourceFile* file : files_) {
    for (const ClassFacts& class_facts : file->facts->classes) {
      named_classes_[class_facts.name].push_back(NamedClass{file, &class_facts});
    }
  }
}

bool UsageBuilder::defined_by_any(std::string_view class_name, std::string_view method) const {
  auto named = named_classes_.find(class_name);
  return named != named_classes_.end() && std::any_of(named->second.begin(), named->second.end(), [&](const NamedClass& one) {
           return std::find(one.facts->methods.begin(), one.facts->methods.end(), method) != one.facts->methods.end();
         });
}

bool UsageBuilder::defined_by_every(std::string_view class_name, std::string_view method) const {
  auto named = named_classes_.find(class_name);
  return named != named_classes_.end() && std::all_of(named->second.begin(), named->second.end(), [&](const NamedClass& one) {
           return std::find(one.facts->methods.begin(), one.facts->methods.end(), method) != one.facts->methods.end();
         });
}

// The project classes that some class of the name derives from, depth first.
const std::vector<std::string>& UsageBuilder::inherited_from(std::string_view class_name) {
  auto it = inherited_from_.find(class_name);
  if (it != inherited_from_.end()) return it->second;
  std::vector<std::string> found;
  TextSet seen;
  std::vector<std::string_view> pending{class_name};
  while (!pending.empty()) {
    auto named = named_classes_.find(pending.back());
    pending.pop_back();
    if (named == named_classes_.end()) continue;
    for (const NamedClass& one : named->second) {
      for (const std::string& base : one.facts->bases) {
        if (outside_.is_outside_path(*one.file, base)) continue;
        for (std::string_view segment : class_name_segments(base)) {
          auto known = hierarchy_.class_names.find(segment);
          if (known == hierarchy_.class_names.end() || !seen.insert(*known).second) continue;
          found.push_back(*known);
          pending.push_back(*known);
        }
      }
    }
  }
  return inherited_from_.emplace(std::string(class_name), std::move(found)).first->second;
}

// A typed receiver may hold the class or any descendant, whose own method then runs. What the
// class does not define itself it inherits from the nearest ancestors that define it: every one
// that no other defining ancestor derives from, as the method resolution order finds the one of
// them that runs.
template <typename Members>
void UsageBuilder::add_typed_refs(std::string_view class_name, const Members& members, ClassMemberSet& refs) {
  usage_.live_classes.insert(std::string(class_name));
  for (const std::string& family_member : descendants(class_name)) {
    for (const auto& member : members) refs.insert(family_member, member);
  }
  const std::vector<std::string>& above = inherited_from(class_name);
  if (above.empty()) return;
  std::vector<std::string_view> definers;
  for (const auto& member : members) {
    if (defined_by_every(class_name, member)) continue;
    definers.clear();
    for (const std::string& ancestor : above) {
      if (defined_by_any(ancestor, member)) definers.push_back(ancestor);
    }
    for (std::string_view definer : definers) {
      const bool overridden = definers.size() > 1 && std::any_of(definers.begin(), definers.end(), [&](std::string_view other) {
        if (other == definer) return false;
        const std::vector<std::string>& above_other = inherited_from(other);
        return std::find(above_other.begin(), above_other.end(), definer) != above_other.end();
      });
      if (!overridden) usage_.inherited_member_refs.insert(definer, member);
    }
  }
}

// Plain names typed where they are read, and attribute targets (`self.repository`) typed anywhere
// in the file. A type that names no project class leaves its reads untyped.
void UsageBuilder::collect_typed_member_refs(const SourceFacts& facts) {
  if (const TypedReads* typed = facts.typed_reads.get()) {
    std::vector<std::string_view> members;
    for (auto read = typed->reads.begin(); read != typed->reads.end();) {
      const std::uint32_t type = read->type;
      members.clear();
      for (; read != typed->reads.end() && read->type == type; ++read) members.push_back(typed->attributes[read->attribute]);
      if (auto class_name = first_known_class(hierarchy_, typed->types[type])) {
        add_typed_refs(*class_name, members, usage_.typed_member_refs);
      } else {
        for (std::string_view member : members) insert_text(usage_.untyped_member_names, member);
      }
    }
  }
  if (facts.annotations.attribute_types.empty()) return;
  for (const auto& [target, type_text] : facts.annotations.attribute_types) {
    const TextSet* members = facts.attributes_by_object.find(target);
    if (members == nullptr) continue;
    if (auto class_name = first_known_class(hierarchy_, type_text)) {
      add_typed_refs(*class_name, *members, usage_.typed_member_refs);
    }
  }
}

// Expression receivers are left out: their names are already among the file's attribute names.
void UsageBuilder::collect_untyped_member_names(const SourceFacts& facts) {
  const TypedReads* typed = facts.typed_reads.get();
  for (const auto& [receiver, members] : facts.attributes_by_name) {
    if (typed == nullptr) {
      usage_.untyped_member_names.insert(members.begin(), members.end());
      continue;
    }
    for (const std::string& member : members) {
      if (!typed->is_only_typed(member)) insert_text(usage_.untyped_member_names, member);
    }
  }
}

// Only callees of this file are followed: their return annotations are what the file records.
void UsageBuilder::collect_returned_member_refs(const SourceFacts& facts) {
  for (const auto& [callee, members] : facts.call_result_attributes) {
    const std::string* returned = lookup(facts.annotations.return_annotations, callee);
    if (returned == nullptr) continue;
    if (auto class_name = first_known_class(hierarchy_, *returned)) {
      add_typed_refs(*class_name, members, usage_.returned_member_refs);
    }
  }
}

}  // namespace

void ClassMemberSet::insert(std::string_view class_name, std::string_view member) {
  keys_.insert(pair_key(class_name, member));
}

bool ClassMemberSet::contains(std::string_view class_name, std::string_view member) const {
  return keys_.contains(pair_key(class_name, member));
}

MemberUsage analyze_member_usage(const std::vector<const SourceFile*>& files, const OutsideBindings& outside) {
  return UsageBuilder(files, outside).build();
}

}  // namespace ravlet
