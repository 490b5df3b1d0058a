#pragma once
// What a project's pytest configuration says about which files hold its tests: the directories it
// restricts them to ("testpaths") and whether it collects doctests from modules.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/pyproject_read.h"
#include "findings/diagnostic.h"
#include "util/error.h"

namespace ravlet {

struct PytestConfiguration {
  // Each configured test path joined onto the root, in configured order; empty when none is set.
  std::vector<std::string> testpaths;
  // Some configuration file's `addopts` holds --doctest-modules. pytest reads one of the files;
  // which one is not asked, since collecting more than pytest does only selects more.
  bool doctest_modules = false;
  // The folders of some configuration file's `pythonpath`, each joined onto the root, in the order
  // given: pytest puts them on the module path. It reads one of the files; taking the folders of
  // every one only puts more there.
  std::vector<std::string> pythonpath;
  // Some configuration file's `addopts` sets what pytest puts on the module path in a way the
  // selection does not follow (leaves_module_path_unknown).
  bool module_path_unknown = false;
};

// Only an unreadable or malformed pyproject.toml fails. A file past the size of a configuration
// file is set aside, as a missing one would be, and its notice added to `notices`; `pyproject` is
// the root's pyproject.toml as the command read it once, with the notice it gives when it was
// read apart from the configuration.
Expected<PytestConfiguration> read_pytest_configuration(const std::string& root, const PyprojectRead& pyproject,
                                                        std::vector<Diagnostic>& notices);

// The runner arguments, or a configuration's `addopts`, ask pytest for the doctests of modules.
bool asks_for_module_doctests(const std::vector<std::string>& arguments);

// The runner arguments, or a configuration's `addopts`, set what pytest puts on the module path in
// a way the selection does not follow: an import mode other than "prepend" and "append" (which
// put the same folders there, first or last), another configuration file, or `pythonpath` itself.
bool leaves_module_path_unknown(const std::vector<std::string>& arguments);

// The items of the first key line starting with `key` in the section of an ini-style text headed
// exactly `header`, with its continuation lines; nothing when the section, the key or every item
// is missing.
std::optional<std::vector<std::string>> ini_items(std::string_view text, std::string_view header,
                                                  std::string_view key);

}  // namespace ravlet
