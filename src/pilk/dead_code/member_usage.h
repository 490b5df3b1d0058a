#pragma once
// Who reads which class members, across a set of files: by (class, member) where a receiver's
// class is known, by member name where it is not, plus the classes that show signs of use and
// those that belong to a module's public interface.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pilk/dead_code/class_hierarchy.h"
#include "profiles/source_facts.h"
#include "spine/parser/source_file.h"

namespace ravlet {

class ClassMemberSet {
 public:
  void insert(std::string_view class_name, std::string_view member);
  bool contains(std::string_view class_name, std::string_view member) const;
  std::size_t size() const { return keys_.size(); }

 private:
  std::unordered_set<std::string> keys_;  // class name, a zero byte, member name
};

struct MemberUsage {
  ClassMemberSet typed_member_refs;
  ClassMemberSet returned_member_refs;
  // Methods read on a typed receiver (or a typed call result) of a class that does not define
  // them itself: the class's ancestors that define them, whose method it inherits.
  ClassMemberSet inherited_member_refs;
  TextSet untyped_member_names;
  TextSet chained_member_names;
  TextSet quoted_names;
  TextMap<std::uint32_t> attribute_counts;  // class-body declarations per name, data classes aside
  TextSet live_classes;
  ClassMemberSet overriding_methods;
  TextSet exported_classes;
  // Classes with a base the project does not define, directly or through project ancestors:
  // that base may call any of their methods.
  TextSet outside_derived_classes;
  // Links between classes that working all this out followed: its work beyond reading each class
  // once, which grows with the classes and their bases, not with their product.
  std::uint64_t hierarchy_steps = 0;

  bool is_member_referenced(std::string_view class_name, std::string_view member) const {
    return typed_member_refs.contains(class_name, member) || returned_member_refs.contains(class_name, member);
  }
  bool is_method_referenced(std::string_view class_name, std::string_view method) const {
    return is_member_referenced(class_name, method) || inherited_member_refs.contains(class_name, method);
  }
  bool is_override(std::string_view class_name, std::string_view method) const {
    return overriding_methods.contains(class_name, method);
  }
  bool is_name_referenced(std::string_view name) const {
    return untyped_member_names.contains(name) || chained_member_names.contains(name) || quoted_names.contains(name);
  }
  bool is_live_class(std::string_view class_name) const { return live_classes.contains(class_name); }
  bool is_exported_class(std::string_view class_name) const { return exported_classes.contains(class_name); }
  bool derives_from_outside(std::string_view class_name) const { return outside_derived_classes.contains(class_name); }
};

MemberUsage analyze_member_usage(const std::vector<const SourceFile*>& files, const OutsideBindings& outside);

}  // namespace ravlet
