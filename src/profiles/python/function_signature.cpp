#include "profiles/python/function_signature.h"

#include <string>

#include "profiles/python/instance_bindings.h"
#include "profiles/python/node_readers.h"
#include "profiles/python/syntax.h"
#include "util/utf8_text.h"

namespace ravlet::python {

void extract_function_signature(TSNode function, std::string_view source, AnnotationFacts& annotations,
                                std::unordered_map<NamePair, std::string, NamePairHash>& instance_bindings) {
  std::string function_name(node_name_text(function, source).value_or(std::string_view()));

  if (auto return_type = node_text(field(function, fields().return_type), source)) {
    std::string_view annotation = trim_white_space(*return_type);
    if (!annotation.empty()) annotations.return_annotations.insert_or_assign(function_name, std::string(annotation));
  }

  for_each_annotated_parameter(function, source, [&](std::string_view name, std::string_view annotation) {
    annotations.parameter_annotations.insert_or_assign(NamePair{function_name, std::string(name)},
                                                       std::string(annotation));
    if (auto class_name = instance_class_name(annotation)) {
      instance_bindings.insert_or_assign(NamePair{function_name, std::string(name)}, std::string(*class_name));
    }
  });
}

}  // namespace ravlet::python
