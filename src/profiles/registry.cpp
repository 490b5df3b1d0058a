#include "profiles/registry.h"

#include <cstdlib>

#include <fmt/format.h>

#include "findings/language_format.h"

#include "platform/console.h"
#include "profiles/python/python_profile.h"

namespace ravlet {
namespace {

constexpr std::string_view kPythonExtensions[] = {"py", "pyi"};

const LanguageProfile kPythonDescriptor{kPythonExtensions, Language::Python};
const PythonProfile kPythonProfile;
const CompiledProfile kPythonCompiled{kPythonDescriptor, kPythonProfile, kPythonProfile, kPythonProfile,
                                      kPythonProfile};

[[noreturn]] void missing_profile(Language language) {
  platform::write_stderr(
      fmt::format("internal error at profiles/registry:55: missing compiled-in profile for {}\n", language));
  std::abort();
}

}  // namespace

const LanguageProfile& python_profile() { return kPythonDescriptor; }

const CompiledProfile& profile_for(Language language) {
  if (language != Language::Python) missing_profile(language);
  return kPythonCompiled;
}

}  // namespace ravlet
