#pragma once
// The compiled-in language profiles, and how a language or a source file finds its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/language.h"
#include "profiles/language_profile.h"

namespace ravlet {

// A compiled-in profile: the descriptor and its four hook sets.
struct CompiledProfile {
  const LanguageProfile& descriptor;
  const ModuleSemantics& module_semantics;
  const DeadCodeHooks& dead_code_hooks;
  const SmellSemantics& smell_semantics;
  const TypingSemantics& typing_semantics;
};

// The Python descriptor: what profile_for_path finds for ".py" and ".pyi" files.
const LanguageProfile& python_profile();

// The profile of `language`. Only Python is compiled in; asking for another language is a
// programming error that ends the process.
const CompiledProfile& profile_for(Language language);

// The profile whose extensions hold the extension of `path`'s file name, compared exactly; null
// when no compiled-in profile claims it.
const CompiledProfile* profile_for_path(std::string_view path);

// For a compiled module that some profile imports like a source (`pkg/_speedups.abi3.so`), the path
// its source would have (`pkg/_speedups.py`), which names the module as a source there would be
// named; nothing for any other path. Only the name is read, never the file.
std::optional<std::string> compiled_module_source_path(std::string_view path);

// Every extension some compiled-in profile claims, without the dot.
std::vector<std::string_view> source_extensions();

// A file that some profile claims by its extension and does not take for generated (which may
// read the file): what the crawl keeps as a source. `text` as for the generated-file check.
bool is_language_source(const std::string& path, std::optional<std::string>* text = nullptr);

}  // namespace ravlet
