/*
 * Reads one function_definition node's annotations into the shared AnnotationFacts and
 * instance-binding map, and lists its annotated parameters. The return annotation is keyed by the
 * bare function name and each parameter annotation by the (function, parameter) pair.
 * instance_class_name decides whether an annotation also binds the parameter to a class.
 */
#include "profiles/python/function_signature.h"

#include <string>

#include "profiles/python/instance_bindings.h"
#include "profiles/python/node_readers.h"
#include "profiles/python/syntax.h"
#include "util/utf8_text.h"

namespace ravlet::python {

void extract_function_signature(TSNode function, std::string_view source, AnnotationFacts& annotations,
                                std::unordered_map<NamePair, std::string, NamePairHash>& instance_bindings,
                                std::vector<TypedParameter>& typed_parameters) {
  // Cleared first so the list holds only this function's parameters, even when the caller reuses
  // one vector.
  typed_parameters.clear();
  std::string function_name(node_name_text(function, source).value_or(std::string_view()));

  if (auto return_type = node_text(field(function, fields().return_type), source)) {
    std::string_view annotation = trim_white_space(*return_type);
    if (!annotation.empty()) annotations.return_annotations.insert_or_assign(function_name, std::string(annotation));
  }

  TSNode parameters = field(function, fields().parameters);
  if (is_null(parameters)) return;
  for_each_element(parameters, [&](TSNode parameter) {
    NodeKind kind = kind_of(parameter);
    // Untyped parameters, plain defaults and splats are skipped; only these two kinds carry an
    // annotation field here.
    if (kind != NodeKind::typed_parameter && kind != NodeKind::typed_default_parameter) return;
    TSNode name_node = field(parameter, fields().name);
    // Where the grammar gives the parameter no name field, its first identifier child is read as
    // the name.
    if (is_null(name_node)) name_node = first_child_of_kind(parameter, NodeKind::identifier);
    auto name = node_text(name_node, source);
    auto type = node_text(field(parameter, fields().type), source);
    if (!name || !type) return;
    std::string_view annotation = trim_white_space(*type);
    if (annotation.empty()) return;
    // Both views point into `source`, so the list is valid only while that text lives.
    typed_parameters.push_back(TypedParameter{*name, annotation});
    annotations.parameter_annotations.insert_or_assign(NamePair{function_name, std::string(*name)},
                                                       std::string(annotation));
    if (auto class_name = instance_class_name(annotation)) {
      instance_bindings.insert_or_assign(NamePair{function_name, std::string(*name)}, std::string(*class_name));
    }
  });
}

}  // namespace ravlet::python
