#pragma once
// Duplication at the level of class declarations: one class name declared in several places,
// and pairs of classes that declare many of the same typed attributes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "findings/language.h"
#include "findings/records.h"
#include "spine/parser/source_file.h"

namespace ravlet::duplication {

using TypedProperty = std::pair<std::string, std::string>;  // attribute name, annotation

struct ClassShape {
  std::string name;
  // The class as its file names it: the qualified name, and after it "#2", "#3" ... for a later
  // class the file gives the same qualified name. Lines are left out, so it keeps when code moves.
  std::string file_name_of_class;
  const std::string* file = nullptr;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  Language language = Language::Python;
  std::vector<TypedProperty> typed_properties;  // by name, then annotation; no repeats
};

// One shape per named class, file by file, in declaration order.
std::vector<ClassShape> build_class_shapes(const std::vector<const SourceFile*>& files);

// Class-name groups (when `class_name_duplicates` is on), then property-overlap groups (when
// `class_property_overlap_min` is above 0).
std::vector<CloneGroup> detect_class_shape_duplicates(const std::vector<const SourceFile*>& files,
                                                      bool class_name_duplicates,
                                                      std::uint64_t class_property_overlap_min);

std::vector<CloneGroup> find_class_name_duplicates(const std::vector<ClassShape>& shapes);

// Each pair of same-language classes that share at least `minimum` typed properties, once.
std::vector<CloneGroup> find_property_overlaps(const std::vector<ClassShape>& shapes, std::uint64_t minimum);

}  // namespace ravlet::duplication
