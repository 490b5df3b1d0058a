#include "profiles/registry.h"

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

const LanguageProfile kPythonDescriptor{
    .extensions = kPythonExtensions,
    .language = Language::Python,
    .grammar = &python::python_language,
    .is_generated_file = &is_generated_python_file,
    .visitor = &python::visit_python_node,
    .import_visitor = &python::visit_python_imports,
};
const CompiledProfile kPythonCompiled{kPythonDescriptor, kPythonProfile, kPythonProfile, kPythonProfile,
                                      kPythonProfile};
const CompiledProfile* const kCompiledProfiles[] = {&kPythonCompiled};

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

std::vector<std::string_view> source_extensions() {
  std::vector<std::string_view> extensions;
  for (const CompiledProfile* profile : kCompiledProfiles) {
    for (std::string_view extension : profile->descriptor.extensions) extensions.push_back(extension);
  }
  return extensions;
}

bool is_language_source(const std::string& path, std::optional<std::string>* text) {
  const CompiledProfile* profile = profile_for_path(path);
  return profile && !profile->descriptor.is_generated_file(path, text);
}

}  // namespace ravlet
