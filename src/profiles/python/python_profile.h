/*
 * Declares the Python language profile. It implements four hook interfaces from the language
 * profile header: module and import resolution, dead-code decisions, smell checks and annotation
 * typing. All of them are answered by one const instance that has no data members of its own. The
 * extern declaration of that instance gives the namespace-scope const object defined in
 * python_profile.cpp external linkage, so every file that includes this header shares it. Two free
 * helpers in the python namespace cover entry-point values and domain type words.
 */
#pragma once

#include <string>
#include <vector>

#include "profiles/language_profile.h"

namespace ravlet {

// Python's hook sets. Stateless: one shared instance serves every file and thread.
class PythonProfile final : public ModuleSemantics, public DeadCodeHooks, public SmellSemantics, public TypingSemantics {
 public:
  using ModuleSemantics::source_roots;
  // The using-declaration above keeps the other source_roots overloads of ModuleSemantics visible;
  // without it, this override would hide them from calls made through PythonProfile.
  std::string source_roots(std::string_view file, PathProbes& probes) const override;
  std::string import_base(std::string_view folder, PathProbes& probes) const override;
  std::vector<std::string> runner_import_folders(std::string_view file, PathProbes& probes) const override;
  std::vector<std::string> names_from_above(std::string_view base, PathProbes& probes) const override;
  std::string module_name_for_path(std::string_view path, std::string_view root) const override;
  std::optional<std::string> earlier_source_root(std::string_view path, PathProbes& probes) const override;
  bool is_package_init(std::string_view path) const override;
  std::string package_of_module(std::string_view module, bool is_package) const override;
  std::string resolve_import(const ImportRecord& record, std::string_view package) const override;
  std::string owned_name(std::string_view path, std::string_view base, std::string_view name) const override;
  std::string qualify(std::string_view parent, std::string_view member) const override;
  // Always false for Python.
  bool ignores_import_edge(std::string_view importing_module, std::string_view imported_module) const override;

  DecoratorVerdict classify_decorators(std::span<const std::string> decorators,
                                       const TextSet& entry_decorators) const override;
  bool is_private_or_test_name(std::string_view name) const override;
  bool is_main_module_name(std::string_view file_stem) const override;
  bool is_data_class(const ClassFacts& class_facts, std::span<const std::string> decorators) const override;
  bool is_framework_managed_attribute(const ClassAttribute& attribute) const override;
  bool is_pydantic_model(const ClassFacts& class_facts) const override;
  ProfileDefaults defaults() const override;
  std::vector<std::string> pyproject_entry_points(std::string_view pyproject_text) const override;
  bool is_inert_base(std::string_view base) const override;
  bool exports_imported_name(std::string_view path, const ImportRecord& record, std::size_t position) const override;

  // The text before the first '.', or the whole text when there is no dot; "os.path.join" gives
  // "os".
  std::string_view first_dotted_segment(std::string_view text) const override;
  // Checked against an eleven-name list, which leaves out popitem and setdefault from the list the
  // fact collector uses.
  bool is_mutating_method(std::string_view method) const override;
  // True for an all-caps name, a small literal range, or a parenthesized or bracketed literal with
  // at most 11 commas.
  bool is_constant_collection(std::string_view expression) const override;
  // Decides from the method name alone, or from the method name together with the receiver type,
  // the receiver's root name or the texts of enclosing loops.
  bool is_io_call(std::string_view method, std::string_view receiver_root, std::optional<std::string_view> receiver_type,
                  std::span<const TextLine> loops) const override;
  // Both suggestions return views of string literals, which have static storage, so callers may
  // keep them.
  std::string_view record_suggestion() const override { return "a dataclass or model"; }
  std::string_view tuple_suggestion() const override { return "a NamedTuple or dataclass"; }

  std::optional<AnnotationLooseness> is_loose_annotation(std::string_view annotation) const override;
  bool is_bool_annotation(std::string_view annotation) const override;
  bool is_mapping_annotation(std::string_view annotation) const override;
  bool mentions_domain_type(std::string_view annotation) const override;
  bool is_primitive_annotation(std::string_view annotation) const override;
};

// The one instance: the registry's table and the Python visitor both ask it.
extern const PythonProfile kPythonProfile;

namespace python {
// Appends the module part of an entry-point value ("pkg.cli:main" -> "pkg.cli"), when there is one.
void parse_entry_point_value(std::string_view value, std::vector<std::string>& modules);
// One word that starts with an upper-case letter and is none of the typing words (Any, Dict, ...).
bool is_domain_type_word(std::string_view word);
}  // namespace python

}  // namespace ravlet
