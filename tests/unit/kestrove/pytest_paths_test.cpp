/*
 * Tests how pytest's settings are read from a project's configuration files. `ini_items` pulls one
 * key's items, continuation lines included, out of one section of ini text.
 * `read_pytest_configuration` reads pyproject.toml, pytest.ini, setup.cfg and tox.ini in a folder
 * into `testpaths`, `doctest_modules`, `pythonpath` and `module_path_unknown`, and
 * `leaves_module_path_unknown` judges command-line arguments. Each configuration test writes its
 * files into a fresh `TempDir`, reads that folder, and compares against paths joined onto it.
 * `testpaths` comes from the first place that configures it, while `pythonpath` and `addopts`
 * count from every place.
 */
#include "kestrove/pytest_paths.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/load.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

using Items = std::optional<std::vector<std::string>>;

// One ini text and the items expected for `testpaths` in its `[pytest]` section; nullopt where the
// key counts as absent.
struct IniCase {
  std::string_view name;
  std::string_view text;
  Items expected;
};

// The cases fix the matching rules. Header and key are compared case-sensitively, and the header
// line must match whole, so a trailing comment hides the section. The key matches by prefix, so
// `testpaths_extra` counts. Continuation lines are the indented ones and end at a blank or
// unindented line. Items split at any white space, tabs included, and `#` inside a value is just
// another item. An empty value is absent, and `\r` is dropped.
TEST(IniItems, ReadsTheKeyAndItsContinuationLines) {
  const IniCase cases[] = {
      {"value and two continuation lines", "[pytest]\ntestpaths = tests\n    integration\n\te2e\n",
       Items({"tests", "integration", "e2e"})},
      {"blank line ends the continuation", "[pytest]\ntestpaths = tests\n\n    integration\n", Items({"tests"})},
      {"no spaces and an indented key", "[pytest]\n  testpaths=a b\n", Items({"a", "b"})},
      {"key prefix counts", "[pytest]\ntestpaths_extra = x\n", Items({"x"})},
      {"capitalised key", "[pytest]\nTestpaths = tests\n", std::nullopt},
      {"capitalised header", "[PYTEST]\ntestpaths = tests\n", std::nullopt},
      {"header with a comment", "[pytest] # main\ntestpaths = tests\n", std::nullopt},
      {"key without equals", "[pytest]\ntestpaths\n  a\n  b\n", Items({"a", "b"})},
      {"key in a later section", "[pytest]\nx = 1\n[other]\ntestpaths = t\n", std::nullopt},
      {"comment words are items", "[pytest]\ntestpaths = a # b\n", Items({"a", "#", "b"})},
      {"unindented comment ends the continuation", "[pytest]\ntestpaths = a\n# c\n  b\n", Items({"a"})},
      {"empty value", "[pytest]\ntestpaths =\n", std::nullopt},
      {"carriage returns", "[pytest]\r\ntestpaths = a\r\n  b\r\n", Items({"a", "b"})},
  };
  for (const IniCase& test : cases) {
    // Every case asks for the `testpaths` key of the `[pytest]` section.
    EXPECT_EQ(ini_items(test.text, "[pytest]", "testpaths"), test.expected) << test.name;
  }
  // The same reader on another key: `addopts` takes its continuation line and stops at the next
  // unindented key.
  EXPECT_EQ(ini_items("[pytest]\naddopts = -q\n  --doctest-modules\ntestpaths = t\n", "[pytest]", "addopts"),
            Items({"-q", "--doctest-modules"}));
}

// One byte past the size of a configuration file, each of pytest's files is set aside with the
// notice a scan gives its own configuration, and the next place is read: the test paths it may
// name are not known, so they restrict nothing.
TEST(ReadPytestConfiguration, AFilePastTheLimitIsSetAside) {
  // The message that every set-aside file's notice ends with; the limit is 2^20 bytes.
  const std::string limit = "input exceeds the limit of 1 MiB (1048576 bytes)";
  // Builds a file one byte past the limit. The text comes first, then a `#` so the padding is a
  // comment, then `x` up to exactly 1048576 bytes, then a newline. For example, 45 bytes of text
  // plus the `#` make 46, so 1048530 `x`s are added, and the newline makes 1048577. The text must
  // be shorter than 2^20 bytes.
  const auto past_the_limit = [](std::string_view text) {
    std::string padded(text);
    padded += '#';
    padded.append((std::size_t{1} << 20) - padded.size(), 'x');
    return padded + "\n";
  };
  const std::string pyproject = past_the_limit("[tool.pytest.ini_options]\ntestpaths = [\"a\"]\n");
  const std::string ini = past_the_limit("[pytest]\ntestpaths = b\n");
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string_view, std::string>> files;
    std::vector<std::string_view> expected;
    std::vector<std::string_view> set_aside;
  };
  // An oversized pyproject.toml lets pytest.ini's `b` through, and an oversized pytest.ini lets
  // tox.ini's `c` through. When both places are oversized, nothing is configured and two notices
  // are given. setup.cfg holds `[pytest]` text it would ignore anyway, yet it is still set aside,
  // since the size is judged before any header is read.
  const Case cases[] = {
      {"pyproject.toml", {{"pyproject.toml", pyproject}, {"pytest.ini", "[pytest]\ntestpaths = b\n"}}, {"b"},
       {"pyproject.toml"}},
      {"pytest.ini", {{"pytest.ini", ini}, {"tox.ini", "[pytest]\ntestpaths = c\n"}}, {"c"}, {"pytest.ini"}},
      {"every place", {{"pyproject.toml", pyproject}, {"setup.cfg", ini}}, {}, {"pyproject.toml", "setup.cfg"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::TempDir dir;
    for (const auto& [name, text] : test.files) dir.write(name, text);
    std::vector<Diagnostic> notices;
    // The size notices land in `notices` and the read itself must still succeed.
    Expected<PytestConfiguration> found = read_pytest_configuration(dir.path(), read_pyproject(dir.path()), notices);
    ASSERT_TRUE(found) << found.error().chain();
    std::vector<std::string> expected;
    for (std::string_view item : test.expected) expected.push_back(dir / item);
    EXPECT_EQ(found->testpaths, expected);
    std::vector<Diagnostic> told;
    for (std::string_view name : test.set_aside) {
      // Each notice is at the config stage, names the file's full path, and reads "reading <name>:
      // <limit>", in the order `set_aside` lists them.
      told.push_back(Diagnostic{Stage::config, dir / name, fmt::format("reading {}: {}", name, limit)});
    }
    EXPECT_EQ(notices, told);
  }
}

struct LookupCase {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> files;
  // What a case writes and the `testpaths` it expects.
  std::vector<std::string_view> expected;  // relative to the root, or absolute
};

TEST(ReadPytestConfiguration, FirstConfiguredPlaceOfTestpathsWins) {
  // `/abs/tests` is absolute only on POSIX.
  RAVLET_POSIX_ONLY("POSIX absolute paths in the configuration");
  const LookupCase cases[] = {
      {"empty array keeps pytest.ini unread",
       {{"pyproject.toml", "[tool.pytest.ini_options]\ntestpaths = []\n"}, {"pytest.ini", "[pytest]\ntestpaths = t\n"}},
       {}},
      {"array strings only",
       {{"pyproject.toml", "[tool.pytest.ini_options]\ntestpaths = [\"tests\", 3, \"integration\"]\n"}},
       {"tests", "integration"}},
      {"string split at white space",
       {{"pyproject.toml", "[tool.pytest.ini_options]\ntestpaths = \"tests  integration\"\n"}},
       {"tests", "integration"}},
      {"number counts as absent",
       {{"pyproject.toml", "[tool.pytest.ini_options]\ntestpaths = 3\n"}, {"pytest.ini", "[pytest]\ntestpaths = t\n"}},
       {"t"}},
      {"setup.cfg needs its own header",
       {{"setup.cfg", "[pytest]\ntestpaths = a\n"}, {"tox.ini", "[pytest]\ntestpaths = b\n"}},
       {"b"}},
      {"setup.cfg before tox.ini",
       {{"setup.cfg", "[tool:pytest]\ntestpaths = a\n"}, {"tox.ini", "[pytest]\ntestpaths = b\n"}},
       {"a"}},
      {"absolute path replaces the root", {{"pytest.ini", "[pytest]\ntestpaths = /abs/tests tests/*\n"}},
       {"/abs/tests", "tests/*"}},
      {"nothing configured", {{"pytest.ini", "[pytest]\naddopts = -q\n"}}, {}},
      {"pytest.ini not UTF-8 is skipped",
       {{"pytest.ini", "[pytest]\ntestpaths = \xff\n"}, {"tox.ini", "[pytest]\ntestpaths = b\n"}},
       {"b"}},
  };
  for (const LookupCase& test : cases) {
    testing::TempDir dir;
    for (const auto& [name, text] : test.files) dir.write(name, text);
    std::vector<Diagnostic> notices;
    Expected<PytestConfiguration> found = read_pytest_configuration(dir.path(), read_pyproject(dir.path()), notices);
    ASSERT_TRUE(found) << test.name << ": " << found.error().chain();
    std::vector<std::string> expected;
    // Items starting with `/` are compared as written; the rest are joined onto the temp folder.
    for (std::string_view item : test.expected) expected.push_back(item.starts_with('/') ? std::string(item) : dir / item);
    EXPECT_EQ(found->testpaths, expected) << test.name;
  }
}

struct DoctestCase {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> files;
  bool doctest_modules;
};

// `--doctest-modules` counts only as a whole item of `addopts`, from any place, even when
// `testpaths` came from another file. setup.cfg's `[pytest]` section is ignored, and
// `--doctest-glob` or a longer word does not count.
TEST(ReadPytestConfiguration, AnyPlacesAddoptsCanCollectModuleDoctests) {
  const DoctestCase cases[] = {
      {"pyproject string",
       {{"pyproject.toml", "[tool.pytest.ini_options]\naddopts = \"-q --doctest-modules\"\n"}}, true},
      {"pyproject array", {{"pyproject.toml", "[tool.pytest.ini_options]\naddopts = [\"--doctest-modules\"]\n"}}, true},
      {"pytest.ini continuation line", {{"pytest.ini", "[pytest]\naddopts = -q\n    --doctest-modules\n"}}, true},
      {"setup.cfg", {{"setup.cfg", "[tool:pytest]\naddopts = --doctest-modules\n"}}, true},
      {"tox.ini", {{"tox.ini", "[pytest]\naddopts = --doctest-modules\n"}}, true},
      {"tox.ini after testpaths elsewhere",
       {{"pyproject.toml", "[tool.pytest.ini_options]\ntestpaths = [\"t\"]\n"},
        {"tox.ini", "[pytest]\naddopts = --doctest-modules\n"}},
       true},
      {"other section", {{"setup.cfg", "[pytest]\naddopts = --doctest-modules\n"}}, false},
      {"text files only", {{"pytest.ini", "[pytest]\naddopts = --doctest-glob=*.rst\n"}}, false},
      {"a longer word", {{"pytest.ini", "[pytest]\naddopts = --doctest-modules-x\n"}}, false},
      {"not in addopts", {{"pytest.ini", "[pytest]\ntestpaths = --doctest-modules\n"}}, false},
      {"nothing", {}, false},
  };
  for (const DoctestCase& test : cases) {
    testing::TempDir dir;
    for (const auto& [name, text] : test.files) dir.write(name, text);
    std::vector<Diagnostic> notices;
    Expected<PytestConfiguration> found = read_pytest_configuration(dir.path(), read_pyproject(dir.path()), notices);
    ASSERT_TRUE(found) << test.name << ": " << found.error().chain();
    EXPECT_EQ(found->doctest_modules, test.doctest_modules) << test.name;
  }
}

TEST(ReadPytestConfiguration, MalformedPyprojectFails) {
  testing::TempDir dir;
  // An unclosed table header is a parse error.
  dir.write("pyproject.toml", "[tool.pytest\n");
  std::vector<Diagnostic> notices;
  Expected<PytestConfiguration> paths = read_pytest_configuration(dir.path(), read_pyproject(dir.path()), notices);
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error().message(), "parsing pytest configuration at " + (dir / "pyproject.toml"));

  // The same folder and notices are reused; this write replaces the file with a non-UTF-8 string,
  // which fails at reading rather than parsing.
  dir.write("pyproject.toml", "x = \"\xff\"\n");
  paths = read_pytest_configuration(dir.path(), read_pyproject(dir.path()), notices);
  ASSERT_FALSE(paths);
  EXPECT_EQ(paths.error().message(), "reading pytest configuration at " + (dir / "pyproject.toml"));
}

using ConfigurationFiles = std::vector<std::pair<std::string_view, std::string_view>>;

// What `read_pytest_configuration` reads in `dir` once it holds `files`; nothing when it fails.
std::optional<PytestConfiguration> configuration_of(const testing::TempDir& dir, const ConfigurationFiles& files) {
  // Writes every file first, so the read sees them all; a failed read's error is dropped.
  for (const auto& [name, text] : files) dir.write(name, text);
  std::vector<Diagnostic> notices;
  Expected<PytestConfiguration> read = read_pytest_configuration(dir.path(), read_pyproject(dir.path()), notices);
  if (!read) return std::nullopt;
  return std::move(*read);
}

// A case's files, the folders expected in `pythonpath` relative to the temp folder, and whether
// the module path counts as unknown.
struct ModulePathCase {
  std::string_view name;
  ConfigurationFiles files;
  std::vector<std::string_view> pythonpath;
  bool module_path_unknown;
};

// pytest reads one of the files; the folders of every file's `pythonpath` go on the path, and any
// file's `addopts` may set the path in a way the selection does not follow.
TEST(ReadPytestConfiguration, EveryPlacesPythonpathAndAddoptsCount) {
  // `pythonpath` gathers the folders of all four files, in the order pyproject.toml, pytest.ini,
  // setup.cfg, tox.ini, and splits a string at white space. `python_paths` is a different key.
  // `--import-mode=importlib` makes the path unknown and `append` does not. A `-c` in tox.ini
  // still counts after pytest.ini was found.
  const ModulePathCase cases[] = {
      {"pyproject array", {{"pyproject.toml", "[tool.pytest.ini_options]\npythonpath = [\"src\", \"tests\"]\n"}},
       {"src", "tests"}, false},
      {"pyproject string", {{"pyproject.toml", "[tool.pytest.ini_options]\npythonpath = \"src tests\"\n"}},
       {"src", "tests"}, false},
      {"each file adds its own",
       {{"pyproject.toml", "[tool.pytest.ini_options]\npythonpath = [\"src\"]\n"},
        {"pytest.ini", "[pytest]\npythonpath = lib\n"},
        {"setup.cfg", "[tool:pytest]\npythonpath = cfg\n"},
        {"tox.ini", "[pytest]\npythonpath = tox\n  more\n"}},
       {"src", "lib", "cfg", "tox", "more"}, false},
      {"setup.cfg needs its own header", {{"setup.cfg", "[pytest]\npythonpath = lib\n"}}, {}, false},
      {"the plugin's own key is another setting", {{"pytest.ini", "[pytest]\npython_paths = lib\n"}}, {}, false},
      {"import mode importlib", {{"pytest.ini", "[pytest]\naddopts = --import-mode=importlib\n"}}, {}, true},
      {"import mode append",
       {{"pyproject.toml", "[tool.pytest.ini_options]\naddopts = [\"--import-mode\", \"append\"]\n"}}, {}, false},
      {"another configuration file, in a later file",
       {{"pytest.ini", "[pytest]\naddopts = -q\n"}, {"tox.ini", "[pytest]\naddopts = -c other.ini\n"}}, {}, true},
      {"nothing", {}, {}, false},
  };
  for (const ModulePathCase& test : cases) {
    testing::TempDir dir;
    const std::optional<PytestConfiguration> found = configuration_of(dir, test.files);
    ASSERT_TRUE(found) << test.name;
    std::vector<std::string> expected;
    for (std::string_view folder : test.pythonpath) expected.push_back(dir / folder);
    EXPECT_EQ(found->pythonpath, expected) << test.name;
    EXPECT_EQ(found->module_path_unknown, test.module_path_unknown) << test.name;
  }
}

// Command-line arguments and whether they leave the module path unknown.
struct ArgumentsCase {
  std::vector<std::string> arguments;
  bool unknown;
};

// "prepend" (the default) and "append" put the same folders on the path; any other mode, another
// configuration file or a `pythonpath` given on the command line is not followed.
TEST(LeavesModulePathUnknown, ImportModesConfigurationFilesAndPythonpathOverrides) {
  // `--import-mode` with no value is unknown, while `--import-modes=x` is a different option. `-c`
  // and `-o` are caught both attached and separate, but `-o` only when it overrides `pythonpath`.
  // `-k pythonpath` is a test expression, not an override.
  const ArgumentsCase cases[] = {
      {{"-q", "--tb=short"}, false},
      {{"--import-mode=prepend"}, false},
      {{"--import-mode", "append"}, false},
      {{"--import-mode=importlib"}, true},
      {{"--import-mode", "importlib"}, true},
      {{"--import-mode"}, true},
      {{"--import-modes=x"}, false},
      {{"-c", "ci.ini"}, true},
      {{"-cci.ini"}, true},
      {{"--config-file=ci.ini"}, true},
      {{"--collect-only"}, false},
      {{"-o", "pythonpath=lib"}, true},
      {{"--override-ini=pythonpath=lib"}, true},
      {{"-opythonpath=lib"}, true},
      {{"-o", "xfail_strict=true"}, false},
      {{"-k", "pythonpath"}, false},
  };
  for (const ArgumentsCase& test : cases) {
    // Joins the arguments so a failure names the case.
    EXPECT_EQ(leaves_module_path_unknown(test.arguments), test.unknown) << fmt::format("{}", fmt::join(test.arguments, " "));
  }
}

}  // namespace
}  // namespace ravlet
