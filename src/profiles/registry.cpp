/*
 * Holds the table of compiled-in language profiles, which has only Python now, and answers lookups
 * against it: by language, by a path's extension, or from a compiled extension module's path to
 * the source path that would name the same module. Each lookup scans kCompiledProfiles in order,
 * so the first profile that claims an extension wins. is_language_source combines the extension
 * lookup with the profile's generated-file check to decide what the crawl keeps.
 */
#include "profiles/registry.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "findings/language_format.h"

#include "platform/console.h"
#include "profiles/python/generated_file.h"
#include "profiles/python/python_profile.h"
#include "profiles/python/syntax.h"
#include "profiles/python/visitor.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

constexpr std::string_view kPythonExtensions[] = {"py", "pyi"};
// Extension modules: `_speedups.so`, `_speedups.cpython-311-x86_64-linux-gnu.so`, `_speedups.abi3.so`,
// `_speedups.pyd`, `_speedups.cp311-win_amd64.pyd`, whichever interpreter they were built for.
constexpr std::string_view kPythonCompiledExtensions[] = {"so", "pyd"};

const LanguageProfile kPythonDescriptor{
    .extensions = kPythonExtensions,
    .compiled_extensions = kPythonCompiledExtensions,
    .language = Language::Python,
    .grammar = &python::python_language,
    .is_generated_file = &is_generated_python_file,
    .visitor = &python::visit_python_node,
    .import_visitor = &python::visit_python_imports,
};
// The single kPythonProfile object serves as all four hook sets of the compiled profile.
const CompiledProfile kPythonCompiled{kPythonDescriptor, kPythonProfile, kPythonProfile, kPythonProfile,
                                      kPythonProfile};
const CompiledProfile* const kCompiledProfiles[] = {&kPythonCompiled};

// Reached only when no table entry has the requested language. It writes to standard error and
// aborts, so profile_for needs no return after its loop.
[[noreturn]] void missing_profile(Language language) {
  platform::write_stderr(
      fmt::format("internal error at profiles/registry:55: missing compiled-in profile for {}\n", language));
  std::abort();
}

}  // namespace

const LanguageProfile& python_profile() { return kPythonDescriptor; }

const CompiledProfile& profile_for(Language language) {
  for (const CompiledProfile* profile : kCompiledProfiles) {
    if (profile->descriptor.language == language) return *profile;
  }
  missing_profile(language);
}

// The comparison is exact, so a path ending in "PY" matches no profile and gives null, as does a
// path with no extension.
const CompiledProfile* profile_for_path(std::string_view path) {
  std::optional<std::string_view> extension = path_extension(path);
  if (!extension) return nullptr;
  for (const CompiledProfile* profile : kCompiledProfiles) {
    for (std::string_view known : profile->descriptor.extensions) {
      if (*extension == known) return profile;
    }
  }
  return nullptr;
}

namespace {

bool is_ascii_identifier(std::string_view name) {
  // Only ASCII letters, digits and underscores pass, and the name may not be empty or start with a
  // digit, so a module part such as "3d" gives no source path.
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

std::optional<std::string> compiled_module_source_path(std::string_view path) {
  const std::optional<std::string_view> name = final_component(path);
  const std::optional<std::string_view> extension = path_extension(path);
  if (!name || !extension) return std::nullopt;
  for (const CompiledProfile* profile : kCompiledProfiles) {
    const auto& compiled = profile->descriptor.compiled_extensions;
    // Profiles whose compiled extensions lack this one are skipped; the first profile that has it
    // decides the result.
    if (std::find(compiled.begin(), compiled.end(), *extension) == compiled.end()) continue;
    // The module's name is what comes before the interpreter's tag and the extension.
    const std::string_view module = name->substr(0, name->find('.'));
    // An unusable module name ends the search with nothing instead of trying a later profile.
    if (!is_ascii_identifier(module)) return std::nullopt;
    // Example: for pkg/_speedups.cpython-311-x86_64-linux-gnu.so, the part of the name before its
    // first dot is _speedups, the directory prefix pkg/ is kept, and the first source extension,
    // py, gives pkg/_speedups.py.
    std::string source(path.substr(0, path.size() - name->size()));
    source += module;
    source += '.';
    source += profile->descriptor.extensions.front();
    return source;
  }
  return std::nullopt;
}

std::vector<std::string_view> source_extensions() {
  std::vector<std::string_view> extensions;
  for (const CompiledProfile* profile : kCompiledProfiles) {
    for (std::string_view extension : profile->descriptor.extensions) extensions.push_back(extension);
  }
  return extensions;
}

// The generated-file check, which may read the file, runs only when some profile claims the
// extension.
bool is_language_source(const std::string& path, std::optional<std::string>* text) {
  const CompiledProfile* profile = profile_for_path(path);
  return profile && !profile->descriptor.is_generated_file(path, text);
}

}  // namespace ravlet
