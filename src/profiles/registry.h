#pragma once
// Language profiles: every language rule the analyses need sits behind one of these, so the
// graph builder and the detectors stay free of any one language's knowledge.

#include <span>
#include <string>
#include <string_view>

#include "findings/language.h"

namespace ravlet {

struct ImportRecord;

// The static descriptor of a language.
struct LanguageProfile {
  std::span<const std::string_view> extensions;  // without the dot, in preference order
  Language language = Language::Python;
};

// How a language names modules and resolves imports.
class ModuleSemantics {
 public:
  virtual ~ModuleSemantics() = default;
  // The directory a file's module name is formed against. May read the file system.
  virtual std::string source_roots(std::string_view file) const = 0;
  virtual std::string module_name_for_path(std::string_view path, std::string_view root) const = 0;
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

// What the dead-code analyses ask of a language.
class DeadCodeHooks {
 public:
  virtual ~DeadCodeHooks() = default;
};

// What the design-smell detectors ask of a language.
class SmellSemantics {
 public:
  virtual ~SmellSemantics() = default;
};

// How a language's type annotations are judged.
class TypingSemantics {
 public:
  virtual ~TypingSemantics() = default;
};

// A compiled-in profile: the descriptor and its four hook sets.
struct CompiledProfile {
  const LanguageProfile& descriptor;
  const ModuleSemantics& module_semantics;
  const DeadCodeHooks& dead_code_hooks;
  const SmellSemantics& smell_semantics;
  const TypingSemantics& typing_semantics;
};

// The Python descriptor; the parse driver takes every file's language from it.
const LanguageProfile& python_profile();

// The profile of `language`. Only Python is compiled in; asking for another language is a
// programming error that ends the process.
const CompiledProfile& profile_for(Language language);

}  // namespace ravlet
