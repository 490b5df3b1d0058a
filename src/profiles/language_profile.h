#pragma once
// Language profiles: every language rule the analyses need sits behind one of these, so the
// graph builder and the detectors stay free of any one language's knowledge. A language fills
// them in; the registry (registry.h) holds those that are compiled in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "findings/language.h"
#include "profiles/source_facts.h"
#include "profiles/syntax_walk.h"

// Opaque here: only the parse driver and the visitors need tree-sitter's own header.
struct TSLanguage;

namespace ravlet {

struct ImportRecord;
class PathProbes;

// The static descriptor of a language: what the crawl and the parse driver need to find, parse
// and reduce its files without naming the language themselves.
struct LanguageProfile {
  std::span<const std::string_view> extensions;  // without the dot, in preference order
  // The last extensions of compiled modules that are imported like sources (without the dot).
  std::span<const std::string_view> compiled_extensions;
  Language language = Language::Python;
  const TSLanguage* (*grammar)() = nullptr;
  // Machine-generated files that findings would only add noise to; may read the file. With
  // `text`, a check that read the whole file as UTF-8 text leaves it there, so that the scan need
  // not read the file again.
  bool (*is_generated_file)(const std::string& path, std::optional<std::string>* text) = nullptr;
  // Fills a file's facts from its syntax tree; handed to walk_syntax_tree.
  NodeVisitor visitor = nullptr;
  // Fills only its imports, each as the full visit records it.
  NodeVisitor import_visitor = nullptr;
};

// How a language names modules and resolves imports.
class ModuleSemantics {
 public:
  virtual ~ModuleSemantics() = default;
  // The directory a file's module name is formed against. May read the file system, through
  // `probes` when the scan shares them.
  virtual std::string source_roots(std::string_view file, PathProbes& probes) const = 0;
  std::string source_roots(std::string_view file) const;
  // The folder where the search for the modules that code in `folder` imports starts, when a test
  // runner loads that code or its project runs it from there; `folder` or above it.
  virtual std::string import_base(std::string_view folder, PathProbes& probes) const = 0;
  // The folders a test runner puts on the module path, for the code below the folder of `file`,
  // when it loads `file` (a runner's own configuration module); none for any other file.
  virtual std::vector<std::string> runner_import_folders(std::string_view file, PathProbes& probes) const = 0;
  // The dotted names that code may import `base` (an import base) by through the folders above it,
  // which the language treats as namespaces when their parent is on its path (an Ansible collection
  // worked on in its own folder imports itself as `ansible_collections.<ns>.<name>.plugins...`):
  // each ends in the base's own name, the longest first; none where the base itself is no such
  // folder.
  virtual std::vector<std::string> names_from_above(std::string_view base, PathProbes& probes) const = 0;
  virtual std::string module_name_for_path(std::string_view path, std::string_view root) const = 0;
  // The directory earlier versions formed the name of the file at `path` (the file system's name)
  // against, where they formed it against another than today's; none where it was the same.
  virtual std::optional<std::string> earlier_source_root(std::string_view path, PathProbes& probes) const = 0;
  virtual bool is_package_init(std::string_view path) const = 0;
  // The package that relative imports of `module` start from; possibly empty.
  virtual std::string package_of_module(std::string_view module, bool is_package) const = 0;
  // The absolute dotted name an import refers to, given the importing module's package.
  virtual std::string resolve_import(const ImportRecord& record, std::string_view package) const = 0;
  // The graph name of a module whose plain name several files claim.
  virtual std::string owned_name(std::string_view path, std::string_view base, std::string_view name) const = 0;
  // The dotted name of `member` inside `parent`.
  virtual std::string qualify(std::string_view parent, std::string_view member) const = 0;
  // True when the analyses are to ignore an edge between these modules.
  virtual bool ignores_import_edge(std::string_view importing_module, std::string_view imported_module) const = 0;
};

// What decorators say about whether a symbol can be dead.
enum class DecoratorVerdict : std::uint8_t {
  Undecorated = 0,
  StandardOnly = 1,  // only decorators of the standard library
  EntryPoint = 2,    // a decorator registers the symbol somewhere
  Custom = 3,        // some other decorator, which may use the symbol
};

// A language's built-in dead-code lists; the configuration adds to the first four.
struct ProfileDefaults {
  std::span<const std::string_view> entry_decorators;
  std::span<const std::string_view> entry_names;
  std::span<const std::string_view> entry_bases;
  std::span<const std::string_view> entry_globs;
  std::span<const std::string_view> ignored_globs;  // tests, documentation and examples
};

// What the dead-code analyses ask of a language.
class DeadCodeHooks {
 public:
  virtual ~DeadCodeHooks() = default;
  // `decorators` are one symbol's decorator names in order; empty when it has none.
  virtual DecoratorVerdict classify_decorators(std::span<const std::string> decorators,
                                               const TextSet& entry_decorators) const = 0;
  virtual bool is_private_or_test_name(std::string_view name) const = 0;
  virtual bool is_main_module_name(std::string_view file_stem) const = 0;
  // Data classes have fields that are used without being named.
  virtual bool is_data_class(const ClassFacts& class_facts, std::span<const std::string> decorators) const = 0;
  virtual bool is_framework_managed_attribute(const ClassAttribute& attribute) const = 0;
  virtual bool is_pydantic_model(const ClassFacts& class_facts) const = 0;
  virtual ProfileDefaults defaults() const = 0;
  // Modules that the text of the scan root's pyproject.toml declares as entry points; empty when
  // it declares none or is not a TOML document.
  virtual std::vector<std::string> pyproject_entry_points(std::string_view pyproject_text) const = 0;
  // A base class from outside the project that calls none of a subclass's methods but its
  // special ones, so that deriving from it gives no method a caller.
  virtual bool is_inert_base(std::string_view base) const = 0;
  // The file imports the name at `position` of the record's bound names to offer it to its
  // importers, not to use it, so that it is no unused import.
  virtual bool exports_imported_name(std::string_view path, const ImportRecord& record,
                                     std::size_t position) const = 0;
};

// What the design-smell detectors ask of a language.
class SmellSemantics {
 public:
  virtual ~SmellSemantics() = default;
  virtual std::string_view first_dotted_segment(std::string_view text) const = 0;
  virtual bool is_mutating_method(std::string_view method) const = 0;
  // A collection whose size does not grow with the input, so looping over it costs nothing extra.
  virtual bool is_constant_collection(std::string_view expression) const = 0;
  // Looks like database, network or storage work; `loops` are the enclosing function's loops.
  virtual bool is_io_call(std::string_view method, std::string_view receiver_root,
                          std::optional<std::string_view> receiver_type, std::span<const TextLine> loops) const = 0;
  // What a loose bundle of named values, and a returned tuple, should become in this language;
  // smell messages end with these.
  virtual std::string_view record_suggestion() const = 0;
  virtual std::string_view tuple_suggestion() const = 0;
};

// How loose a type annotation is, in the order a stricter reader starts to object.
enum class AnnotationLooseness : std::uint8_t { any = 0, mapping = 1, container = 2 };

// How a language's type annotations are judged; each hook takes one annotation as written.
class TypingSemantics {
 public:
  virtual ~TypingSemantics() = default;
  // Nothing when the annotation is not loose.
  virtual std::optional<AnnotationLooseness> is_loose_annotation(std::string_view annotation) const = 0;
  virtual bool is_bool_annotation(std::string_view annotation) const = 0;
  virtual bool is_mapping_annotation(std::string_view annotation) const = 0;
  // Names a type of the project rather than a builtin or typing construct.
  virtual bool mentions_domain_type(std::string_view annotation) const = 0;
  virtual bool is_primitive_annotation(std::string_view annotation) const = 0;
};

}  // namespace ravlet
