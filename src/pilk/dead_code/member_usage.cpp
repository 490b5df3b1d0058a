#include "pilk/dead_code/member_usage.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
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

// Everything one build needs across files.
class UsageBuilder {
 public:
  UsageBuilder(const std::vector<const SourceFile*>& files, const OutsideBindings& outside)
      : files_(files),
        outside_(outside),
        hierarchy_(build_class_hierarchy(files, outside)),
        search_(hierarchy_.parents, hierarchy_.levels.depth) {}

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
    resolve_typed_reads();
    usage_.hierarchy_steps = steps_ + search_.steps();
    return std::move(usage_);
  }

 private:
  // A member read on a receiver typed with a project class.
  struct TypedRead {
    std::uint32_t class_number;
    std::string_view member;
    friend auto operator<=>(const TypedRead&, const TypedRead&) = default;
  };
  using ClassesByName = std::unordered_map<std::string_view, std::vector<std::uint32_t>>;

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
  void add_typed_refs(std::string_view class_name, const Members& members, std::vector<TypedRead>& reads);
  void collect_named_classes();
  void resolve_typed_reads();
  void resolve_reads_on_families(std::vector<TypedRead>& reads, const ClassesByName& declared, ClassMemberSet& refs);
  void resolve_inherited_reads(const std::vector<TypedRead>& reads);
  std::vector<std::uint32_t> nearest_definers(std::uint32_t receiver, std::string_view member);
  std::vector<std::uint32_t> definers_through_every_ancestor(std::uint32_t receiver, std::string_view member);

  const std::vector<const SourceFile*>& files_;
  const OutsideBindings& outside_;
  ClassHierarchy hierarchy_;
  MarkedAncestors search_;  // over hierarchy_.parents
  // Every class of a name, for what a typed receiver of that name inherits: several classes of
  // one name may each be the receiver's, so all their bases and methods count.
  struct NamedClass {
    const SourceFile* file;
    const ClassFacts* facts;
  };
  std::unordered_map<std::string_view, std::vector<NamedClass>> named_classes_;
  bool defined_by_any(std::string_view class_name, std::string_view method) const;
  bool defined_by_every(std::string_view class_name, std::string_view method) const;
  std::vector<std::uint32_t> every_class_ancestors(std::span<const std::uint32_t> starts);
  // Classes one walk of every_class_ancestors has seen: those marked with its number.
  std::vector<std::uint32_t> walk_seen_;
  std::uint32_t walk_ = 0;
  // For one member at a time, each class's nearest definers above it, kept as spans of a pool.
  std::optional<std::span<const std::uint32_t>> definers_above(std::uint32_t number, std::string_view member);
  std::uint32_t nearest_member_ = 0;  // which member the spans below answer for
  std::vector<std::uint32_t> nearest_answered_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nearest_spans_;
  std::vector<std::uint32_t> nearest_pool_;
  std::vector<TypedRead> typed_reads_;
  std::vector<TypedRead> returned_reads_;
  std::uint64_t steps_ = 0;  // links followed outside `search_`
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

// Only the classes that define a method's name can hold what it overrides, and a name that one
// class alone defines overrides nothing unless the class derives from itself: a walk up the
// hierarchy is needed only for names that several classes share, and each class's answer is
// found once per name.
void UsageBuilder::collect_overriding_methods() {
  // Classes share entries by name: a later class of a name replaces the methods of an earlier one.
  std::vector<const ClassFacts*> last(hierarchy_.names.size(), nullptr);
  for (const SourceFile* file : files_) {
    for (const ClassFacts& class_facts : file->facts->classes) {
      last[*hierarchy_.number(class_facts.name)] = &class_facts;
    }
  }
  ClassesByName definers;
  for (std::uint32_t number = 0; number < last.size(); ++number) {
    if (last[number] == nullptr) continue;
    for (const std::string& method : last[number]->methods) {
      std::vector<std::uint32_t>& classes = definers[method];
      if (classes.empty() || classes.back() != number) classes.push_back(number);
    }
  }
  for (const auto& [method, classes] : definers) {
    if (classes.size() == 1) {
      const std::uint32_t only = classes.front();
      if (hierarchy_.levels.on_cycle[only]) usage_.overriding_methods.insert(hierarchy_.names[only], method);
      continue;
    }
    search_.mark(classes);
    for (std::uint32_t number : classes) {
      if (search_.above(number)) usage_.overriding_methods.insert(hierarchy_.names[number], method);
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
  // Each exported class's bases are followed once, however many exported classes derive from it.
  std::vector<std::uint32_t> pending;
  for (const std::string& name : listed) {
    if (usage_.exported_classes.insert(name).second) pending.push_back(*hierarchy_.number(name));
  }
  while (!pending.empty()) {
    const std::uint32_t number = pending.back();
    pending.pop_back();
    for (std::uint32_t parent : hierarchy_.parents[number]) {
      ++steps_;
      if (usage_.exported_classes.insert(std::string(hierarchy_.names[parent])).second) pending.push_back(parent);
    }
  }
}

// A base names the project's classes it mentions, as the hierarchy reads it; one that names none
// and is not known to call nothing is outside. A base that is no name at all (a call, a splat)
// cannot be told apart from an outside one. Every class of a name counts, and what derives from
// an outside-derived class, through plain or subscripted bases, is outside-derived too.
void UsageBuilder::collect_outside_derived_classes() {
  ClassLinks subclasses(hierarchy_.names.size());
  std::vector<std::uint32_t> pending;
  std::vector<std::uint32_t> named;
  for (const SourceFile* file : files_) {
    const DeadCodeHooks& hooks = profile_for(file->language).dead_code_hooks;
    for (const ClassFacts& class_facts : file->facts->classes) {
      const std::uint32_t number = *hierarchy_.number(class_facts.name);
      // Every base is read, outside or not, for the links to the project classes it names.
      bool outside = false;
      auto read = [&](const std::string& base) {
        named.clear();
        const bool names_project_class = append_named_classes(hierarchy_, outside_, *file, base, named);
        for (std::uint32_t parent : named) subclasses[parent].push_back(number);
        if (!names_project_class && (base.empty() || !hooks.is_inert_base(base))) outside = true;
      };
      std::for_each(class_facts.bases.begin(), class_facts.bases.end(), read);
      std::for_each(class_facts.other_bases.begin(), class_facts.other_bases.end(), read);
      if (outside && usage_.outside_derived_classes.insert(class_facts.name).second) pending.push_back(number);
    }
  }
  while (!pending.empty()) {
    const std::uint32_t number = pending.back();
    pending.pop_back();
    for (std::uint32_t subclass : subclasses[number]) {
      ++steps_;
      if (usage_.outside_derived_classes.insert(std::string(hierarchy_.names[subclass])).second) {
        pending.push_back(subclass);
      }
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

// A typed receiver may hold its class or any descendant, whose own member then runs: a read
// reaches the member of every class at or below the receiver's. What the class does not define
// itself it inherits from the nearest ancestors that define it. Reads are kept here and resolved
// once all are known, a member name at a time.
template <typename Members>
void UsageBuilder::add_typed_refs(std::string_view class_name, const Members& members, std::vector<TypedRead>& reads) {
  usage_.live_classes.insert(std::string(class_name));
  const std::uint32_t number = *hierarchy_.number(class_name);
  for (const auto& member : members) reads.push_back(TypedRead{number, member});
}

void UsageBuilder::resolve_typed_reads() {
  if (typed_reads_.empty() && returned_reads_.empty()) return;
  // Only a member that a class declares can be found unused: the reads are resolved for those.
  ClassesByName declared;
  for (const SourceFile* file : files_) {
    for (const ClassFacts& class_facts : file->facts->classes) {
      const std::uint32_t number = *hierarchy_.number(class_facts.name);
      for (const std::string& method : class_facts.methods) declared[method].push_back(number);
      for (const ClassAttribute& attribute : class_facts.attributes) declared[attribute.name].push_back(number);
    }
  }
  for (auto& [member, classes] : declared) {
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  }
  std::vector<TypedRead> both = typed_reads_;
  both.insert(both.end(), returned_reads_.begin(), returned_reads_.end());
  resolve_reads_on_families(typed_reads_, declared, usage_.typed_member_refs);
  resolve_reads_on_families(returned_reads_, declared, usage_.returned_member_refs);
  std::sort(both.begin(), both.end(), [](const TypedRead& a, const TypedRead& b) {
    return std::tie(a.member, a.class_number) < std::tie(b.member, b.class_number);
  });
  both.erase(std::unique(both.begin(), both.end()), both.end());
  resolve_inherited_reads(both);
}

// A class's member is read when its class, or a class it derives from, is read with that name.
void UsageBuilder::resolve_reads_on_families(std::vector<TypedRead>& reads, const ClassesByName& declared,
                                             ClassMemberSet& refs) {
  std::sort(reads.begin(), reads.end(), [](const TypedRead& a, const TypedRead& b) {
    return std::tie(a.member, a.class_number) < std::tie(b.member, b.class_number);
  });
  std::vector<std::uint32_t> receivers;
  for (auto read = reads.begin(); read != reads.end();) {
    const std::string_view member = read->member;
    receivers.clear();
    for (; read != reads.end() && read->member == member; ++read) receivers.push_back(read->class_number);
    auto declaring = declared.find(member);
    if (declaring == declared.end()) continue;
    search_.mark(receivers);
    for (std::uint32_t number : declaring->second) {
      if (search_.at_or_above(number)) refs.insert(hierarchy_.names[number], member);
    }
  }
}

// `reads` sorted by member. What a receiver's class does not define it inherits from its nearest
// ancestors that define it: the walk up stops at a class that defines the member, since what
// lies above it is overridden there, and each class's nearest definers are worked out once per
// member, however many receivers lie below it.
void UsageBuilder::resolve_inherited_reads(const std::vector<TypedRead>& reads) {
  std::vector<std::uint32_t> receivers;
  for (auto read = reads.begin(); read != reads.end();) {
    const std::string_view member = read->member;
    receivers.clear();
    for (; read != reads.end() && read->member == member; ++read) {
      if (!defined_by_every(hierarchy_.names[read->class_number], member)) receivers.push_back(read->class_number);
    }
    if (receivers.empty()) continue;
    ++nearest_member_;
    nearest_pool_.clear();
    for (std::uint32_t receiver : receivers) {
      for (std::uint32_t definer : nearest_definers(receiver, member)) {
        usage_.inherited_member_refs.insert(hierarchy_.names[definer], member);
      }
    }
  }
}

// The definers among the classes above `receiver`, less those another of them derives from: the
// ones the method resolution order may run. A class that derives from itself has no order to
// speak of; there, and above it, every ancestor is looked at.
std::vector<std::uint32_t> UsageBuilder::nearest_definers(std::uint32_t receiver, std::string_view member) {
  const std::vector<bool>& on_cycle = hierarchy_.every_class_on_cycle;
  std::vector<std::uint32_t> met;
  bool cyclic = on_cycle[receiver];
  for (std::uint32_t parent : hierarchy_.every_class_parents[receiver]) {
    if (cyclic) break;
    ++steps_;
    if (on_cycle[parent]) {
      cyclic = true;
    } else if (defined_by_any(hierarchy_.names[parent], member)) {
      met.push_back(parent);
    } else if (std::optional<std::span<const std::uint32_t>> above = definers_above(parent, member)) {
      met.insert(met.end(), above->begin(), above->end());
    } else {
      cyclic = true;
    }
  }
  if (cyclic) return definers_through_every_ancestor(receiver, member);
  std::sort(met.begin(), met.end());
  met.erase(std::unique(met.begin(), met.end()), met.end());
  if (met.size() < 2) return met;
  // Those another one derives from are passed over.
  std::vector<bool> passed_over(met.size());
  for (std::uint32_t number : every_class_ancestors(met)) {
    auto found = std::lower_bound(met.begin(), met.end(), number);
    if (found != met.end() && *found == number) passed_over[found - met.begin()] = true;
  }
  std::vector<std::uint32_t> kept;
  for (std::size_t index = 0; index < met.size(); ++index) {
    if (!passed_over[index]) kept.push_back(met[index]);
  }
  return kept;
}

// Every class above `receiver` that defines the member, depth first, less those that another of
// them derives from.
std::vector<std::uint32_t> UsageBuilder::definers_through_every_ancestor(std::uint32_t receiver,
                                                                         std::string_view member) {
  std::vector<std::uint32_t> definers;
  for (std::uint32_t number : every_class_ancestors({&receiver, 1})) {
    if (defined_by_any(hierarchy_.names[number], member)) definers.push_back(number);
  }
  std::vector<std::uint32_t> kept;
  for (std::uint32_t definer : definers) {
    auto derives_from_it = [&](std::uint32_t other) {
      if (other == definer) return false;
      const std::vector<std::uint32_t> above_other = every_class_ancestors({&other, 1});
      return std::find(above_other.begin(), above_other.end(), definer) != above_other.end();
    };
    const bool overridden = definers.size() > 1 && std::any_of(definers.begin(), definers.end(), derives_from_it);
    if (!overridden) kept.push_back(definer);
  }
  return kept;
}

// Every class above the `starts` through the bases of every class of their names, each once,
// depth first in the order of the bases.
std::vector<std::uint32_t> UsageBuilder::every_class_ancestors(std::span<const std::uint32_t> starts) {
  std::vector<std::uint32_t> found;
  std::vector<std::uint32_t> pending;
  auto push_parents = [&](std::uint32_t number) {
    const std::vector<std::uint32_t>& parents = hierarchy_.every_class_parents[number];
    pending.insert(pending.end(), parents.rbegin(), parents.rend());
  };
  for (auto start = starts.rbegin(); start != starts.rend(); ++start) push_parents(*start);
  walk_seen_.resize(hierarchy_.names.size());
  const std::uint32_t walk = ++walk_;
  while (!pending.empty()) {
    const std::uint32_t next = pending.back();
    pending.pop_back();
    ++steps_;
    if (walk_seen_[next] == walk) continue;
    walk_seen_[next] = walk;
    found.push_back(next);
    push_parents(next);
  }
  return found;
}

// The nearest definers above `number`, itself no definer, through its bases; nothing when a
// class on the way derives from itself. Worked out depth first, each class once per member.
std::optional<std::span<const std::uint32_t>> UsageBuilder::definers_above(std::uint32_t number,
                                                                         std::string_view member) {
  const std::vector<bool>& on_cycle = hierarchy_.every_class_on_cycle;
  const std::size_t count = hierarchy_.every_class_parents.size();
  if (nearest_answered_.size() != count) {
    nearest_answered_.assign(count, 0);
    nearest_spans_.assign(count, {0, 0});
  }
  auto span_of = [&](std::uint32_t answered) {
    const auto [offset, length] = nearest_spans_[answered];
    return std::span<const std::uint32_t>(nearest_pool_).subspan(offset, length);
  };
  if (nearest_answered_[number] == nearest_member_) return span_of(number);
  struct Frame {
    std::uint32_t number;
    std::uint32_t next_parent = 0;
  };
  // Away from classes that derive from themselves the links form no loop: a class is never met
  // again while its own answer is being worked out.
  std::vector<Frame> stack{Frame{number}};
  std::vector<std::uint32_t> united;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::vector<std::uint32_t>& parents = hierarchy_.every_class_parents[frame.number];
    if (frame.next_parent < parents.size()) {
      const std::uint32_t parent = parents[frame.next_parent++];
      ++steps_;
      if (on_cycle[parent]) return std::nullopt;
      if (nearest_answered_[parent] != nearest_member_ && !defined_by_any(hierarchy_.names[parent], member)) {
        stack.push_back(Frame{parent});
      }
      continue;
    }
    united.clear();
    for (std::uint32_t parent : parents) {
      if (nearest_answered_[parent] == nearest_member_) {
        std::span<const std::uint32_t> above = span_of(parent);
        united.insert(united.end(), above.begin(), above.end());
      } else {
        united.push_back(parent);  // a definer
      }
    }
    std::sort(united.begin(), united.end());
    united.erase(std::unique(united.begin(), united.end()), united.end());
    nearest_spans_[frame.number] = {static_cast<std::uint32_t>(nearest_pool_.size()),
                                    static_cast<std::uint32_t>(united.size())};
    nearest_pool_.insert(nearest_pool_.end(), united.begin(), united.end());
    nearest_answered_[frame.number] = nearest_member_;
    stack.pop_back();
  }
  return span_of(number);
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
        add_typed_refs(*class_name, members, typed_reads_);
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
      add_typed_refs(*class_name, *members, typed_reads_);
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
      add_typed_refs(*class_name, members, returned_reads_);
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
