#include "pilk/duplication/class_shapes.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "util/path_order.h"
#include "util/siphash.h"

namespace ravlet::duplication {
namespace {

constexpr std::string_view kClassNameHint = "class name `{}` appears in multiple places";
constexpr std::string_view kPropertyOverlapHint = "class property overlap: {} shared typed properties ({})";

CloneOccurrence occurrence_of(const ClassShape& shape) { return {*shape.file, shape.start_line, shape.end_line}; }

// Positions of the property pairs in the sorted list of every pair of the scan, so that the
// order of the ids is the order of the pairs and two sets intersect by one merge.
struct InternedShapes {
  std::vector<const TypedProperty*> properties;  // by id
  std::vector<std::vector<std::uint32_t>> ids;   // per shape, ascending
};

InternedShapes intern_properties(const std::vector<ClassShape>& shapes, std::uint64_t minimum) {
  InternedShapes interned;
  interned.ids.resize(shapes.size());
  for (const ClassShape& shape : shapes) {
    if (shape.typed_properties.size() < minimum) continue;
    for (const TypedProperty& property : shape.typed_properties) interned.properties.push_back(&property);
  }
  auto by_value = [](const TypedProperty* left, const TypedProperty* right) { return *left < *right; };
  std::sort(interned.properties.begin(), interned.properties.end(), by_value);
  interned.properties.erase(std::unique(interned.properties.begin(), interned.properties.end(),
                                        [](const TypedProperty* left, const TypedProperty* right) { return *left == *right; }),
                            interned.properties.end());
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    if (shapes[s].typed_properties.size() < minimum) continue;
    for (const TypedProperty& property : shapes[s].typed_properties) {
      auto found = std::lower_bound(interned.properties.begin(), interned.properties.end(), &property, by_value);
      interned.ids[s].push_back(static_cast<std::uint32_t>(found - interned.properties.begin()));
    }
  }
  return interned;
}

// Several pairs may share the same properties (three classes with one set of fields give three
// pairs and one hint): the two classes are part of what a pair copies, so each has its own `#copy`.
// They are taken in the order of their files, and of their names within one file, so that the
// digest keeps when the classes move and tells which class stands in which file.
std::uint64_t digest_pair(std::string_view hint, const ClassShape& first, const ClassShape& second) {
  const std::strong_ordering files = compare_paths(*first.file, *second.file);
  const bool swapped = files > 0 || (files == 0 && second.file_name_of_class < first.file_name_of_class);
  SipHasher13 hasher;
  hasher.write(hint);
  for (const ClassShape* shape : {swapped ? &second : &first, swapped ? &first : &second}) {
    hasher.write_byte(0xff);
    hasher.write(shape->file_name_of_class);
  }
  return hasher.finish();
}

}  // namespace

std::vector<ClassShape> build_class_shapes(const std::vector<const SourceFile*>& files) {
  std::vector<ClassShape> shapes;
  std::map<std::string, std::uint32_t> seen_in_file;
  for (const SourceFile* file : files) {
    seen_in_file.clear();
    for (const ClassFacts& class_facts : file->facts->classes) {
      if (class_facts.name.empty()) continue;
      std::string named = qualified_name(*file->facts, class_facts);
      const std::uint32_t ordinal = ++seen_in_file[named];
      if (ordinal > 1) named += fmt::format("#{}", ordinal);
      ClassShape shape{class_facts.name,     std::move(named), &file->path, class_facts.start_line,
                       class_facts.end_line, file->language,   {}};
      for (const ClassAttribute& attribute : class_facts.attributes) {
        if (attribute.has_annotation && !attribute.name.empty() && !attribute.type_text.empty()) {
          shape.typed_properties.emplace_back(attribute.name, attribute.type_text);
        }
      }
      std::sort(shape.typed_properties.begin(), shape.typed_properties.end());
      shape.typed_properties.erase(std::unique(shape.typed_properties.begin(), shape.typed_properties.end()),
                                   shape.typed_properties.end());
      shapes.push_back(std::move(shape));
    }
  }
  return shapes;
}

std::vector<CloneGroup> find_class_name_duplicates(const std::vector<ClassShape>& shapes) {
  std::map<std::pair<Language, std::string_view>, std::vector<const ClassShape*>> by_name;
  for (const ClassShape& shape : shapes) by_name[{shape.language, shape.name}].push_back(&shape);

  std::vector<CloneGroup> groups;
  for (const auto& [key, list] : by_name) {
    std::set<std::pair<std::string_view, std::uint64_t>> places;
    for (const ClassShape* shape : list) places.emplace(*shape->file, shape->start_line);
    if (places.size() < 2) continue;
    CloneGroup group;
    group.action = ActionLevel::info;
    group.token_length = 0;
    for (const ClassShape* shape : list) group.occurrences.push_back(occurrence_of(*shape));
    group.hint = fmt::format(fmt::runtime(kClassNameHint), key.second);
    // The class name, or the shared properties, that the hint names are what the copies share.
    group.content_digest = siphash13(*group.hint);
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<CloneGroup> find_property_overlaps(const std::vector<ClassShape>& shapes, std::uint64_t minimum) {
  std::vector<CloneGroup> groups;
  if (minimum == 0) return groups;
  const InternedShapes interned = intern_properties(shapes, minimum);

  using Place = std::pair<std::string_view, std::uint64_t>;
  std::set<std::pair<Place, Place>> reported;
  std::vector<std::uint32_t> shared;
  for (std::size_t a = 0; a < shapes.size(); ++a) {
    const ClassShape& first = shapes[a];
    if (first.typed_properties.size() < minimum) continue;
    for (std::size_t b = a + 1; b < shapes.size(); ++b) {
      const ClassShape& second = shapes[b];
      if (second.language != first.language || second.typed_properties.size() < minimum) continue;
      shared.clear();
      std::set_intersection(interned.ids[a].begin(), interned.ids[a].end(), interned.ids[b].begin(),
                            interned.ids[b].end(), std::back_inserter(shared));
      if (shared.size() < minimum) continue;

      Place first_place{*first.file, first.start_line};
      Place second_place{*second.file, second.start_line};
      const std::strong_ordering order = compare_paths(first_place.first, second_place.first);
      if (order > 0 || (order == 0 && second_place.second < first_place.second)) std::swap(first_place, second_place);
      if (!reported.emplace(first_place, second_place).second) continue;

      std::string listed;
      for (std::uint32_t id : shared) {
        const TypedProperty& property = *interned.properties[id];
        if (!listed.empty()) listed += ", ";
        listed += property.first;
        listed += ": ";
        listed += property.second;
      }
      CloneGroup group;
      group.action = ActionLevel::advisory;
      group.token_length = shared.size();
      group.occurrences = {occurrence_of(first), occurrence_of(second)};
      group.hint = fmt::format(fmt::runtime(kPropertyOverlapHint), shared.size(), listed);
      group.content_digest = digest_pair(*group.hint, first, second);
      // Earlier versions named a pair by its shared fields alone: a verdict or an accept text given
      // then to one of the pairs that share them hid them all, and goes on doing so.
      group.earlier_content_digest = siphash13(*group.hint);
      groups.push_back(std::move(group));
    }
  }
  return groups;
}

std::vector<CloneGroup> detect_class_shape_duplicates(const std::vector<const SourceFile*>& files,
                                                      bool class_name_duplicates,
                                                      std::uint64_t class_property_overlap_min) {
  const std::vector<ClassShape> shapes = build_class_shapes(files);
  std::vector<CloneGroup> groups;
  if (class_name_duplicates) groups = find_class_name_duplicates(shapes);
  if (class_property_overlap_min > 0) {
    std::vector<CloneGroup> overlaps = find_property_overlaps(shapes, class_property_overlap_min);
    groups.insert(groups.end(), std::make_move_iterator(overlaps.begin()), std::make_move_iterator(overlaps.end()));
  }
  return groups;
}

}  // namespace ravlet::duplication
