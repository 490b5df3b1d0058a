/*
 * Tests test discovery: discover_tests walks a temp folder, sorts Python files into sources and
 * tests, and picks each test's runner and runner root from pytest settings, package.json manifests
 * or root config files, failing on unreadable manifests. add_doctest_modules then turns doctest
 * candidates into tests, and package_declares_runner and deepest_containing_root are checked on
 * their own. The helpers build expected DiscoveredTest lists from relative paths and run discovery
 * with default options.
 */
#include "kestrove/discovery.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/load.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

// One expected test, given relative to the temp folder.
struct Want {
  std::string_view path;
  std::string_view runner_root;  // relative; empty for the repository root
  TestRunner runner;
};

// Makes every path absolute under dir; an empty runner root stands for dir itself, so
// repository-root tests compare equal.
std::vector<DiscoveredTest> tests_of(const testing::TempDir& dir, std::initializer_list<Want> wanted) {
  std::vector<DiscoveredTest> tests;
  for (const Want& test : wanted) {
    tests.push_back(DiscoveredTest{dir / test.path, test.runner_root.empty() ? dir.path() : dir / test.runner_root,
                                   test.runner});
  }
  return tests;
}

// Each file holds a single newline; only the names matter to discovery.
void write_all(const testing::TempDir& dir, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) dir.write(name, "\n");
}

// Reads pyproject from the folder itself and passes no extra pytest arguments. On failure it
// records the error and returns an empty discovery, so the test's later checks fail instead of
// dereferencing an error.
TestDiscovery discover(const testing::TempDir& dir, RunnerChoice choice = RunnerChoice::auto_) {
  Expected<TestDiscovery> found = discover_tests(dir.path(), read_pyproject(dir.path()), choice, {}, WalkOptions{});
  EXPECT_TRUE(found) << found.error().chain();
  return found ? std::move(*found) : TestDiscovery{};
}

TEST(DiscoverTests, OnlyPythonFilesAreSourcesAndTests) {
  // Test_app.py and test_app.py, or app_test.PY and app_test.py, would be one file there.
  RAVLET_POSIX_ONLY("names that differ only in case are one file on Windows");
  testing::TempDir dir;
  write_all(dir, {"test_app.py", "app_test.py", "_test.py", "tests.py", "Test_app.py", "test_app.pyi", "testapp.py",
                  "conftest.py", "app_test.PY", "web/src/b.spec.ts", "web/__tests__/a.js"});
  dir.write("web/package.json", R"({"devDependencies": {"vitest": "1"}})");
  TestDiscovery found = discover(dir);
  // Sources are sorted by byte order, so Test_app.py leads; .pyi, .PY and the TypeScript and
  // JavaScript files are not sources.
  EXPECT_EQ(found.sources, (std::vector<std::string>{dir / "Test_app.py", dir / "_test.py", dir / "app_test.py",
                                                     dir / "conftest.py", dir / "test_app.py", dir / "testapp.py",
                                                     dir / "tests.py"}));
  // Only test_*.py and *_test.py names are tests, including the bare _test.py; Test_app.py,
  // tests.py, testapp.py and conftest.py are not, and the vitest manifest in web adds nothing
  // since its files are not Python.
  EXPECT_EQ(found.tests, tests_of(dir, {{"_test.py", "", TestRunner::pytest},
                                        {"app_test.py", "", TestRunner::pytest},
                                        {"test_app.py", "", TestRunner::pytest}}));
}

// With only JavaScript-style tests under a jest manifest and a plain module beside them, nothing
// is a test.
TEST(DiscoverTests, OnlyJavaScriptTestsGiveNoTests) {
  testing::TempDir dir;
  write_all(dir, {"web/src/b.spec.ts", "web/__tests__/a.js", "web/src/app.py"});
  dir.write("web/package.json", R"({"devDependencies": {"jest": "29"}})");
  EXPECT_TRUE(discover(dir).tests.empty());
}

// testpaths matches whole path components, so tests_extra is left out though it starts with
// "tests", and src is outside testpaths.
TEST(DiscoverTests, TestPathsRestrictPythonTestsByWholeComponents) {
  testing::TempDir dir;
  dir.write("pytest.ini", "[pytest]\ntestpaths = tests\n");
  write_all(dir, {"src/test_x.py", "tests_extra/test_y.py", "tests/unit/test_z.py"});
  EXPECT_EQ(discover(dir).tests, tests_of(dir, {{"tests/unit/test_z.py", "", TestRunner::pytest}}));
}

// Without --doctest-modules there are no candidates. With it, non-test modules become candidates,
// while the test, __main__.py, setup.py and docs/conf.py do not.
TEST(DiscoverTests, ModulesAreDoctestCandidatesWhenPytestCollectsTheirDoctests) {
  testing::TempDir dir;
  write_all(dir, {"pkg/__init__.py", "pkg/core.py", "pkg/__main__.py", "setup.py", "conftest.py", "tests/test_a.py",
                  "tests/helper.py", "docs/conf.py"});
  EXPECT_TRUE(discover(dir).doctest_candidates.empty());

  const std::vector<std::string> all = {dir / "conftest.py", dir / "pkg/__init__.py", dir / "pkg/core.py",
                                        dir / "tests/helper.py"};
  // The flag can come from the extra arguments passed to discover_tests.
  Expected<TestDiscovery> asked = discover_tests(dir.path(), read_pyproject(dir.path()), RunnerChoice::auto_,
                                                 {"-q", "--doctest-modules"}, WalkOptions{});
  ASSERT_TRUE(asked) << asked.error().chain();
  EXPECT_EQ(asked->doctest_candidates, all);
  EXPECT_EQ(asked->tests, tests_of(dir, {{"tests/test_a.py", "", TestRunner::pytest}}));

  // It can also come from addopts under [tool:pytest] in setup.cfg; an explicit vitest choice
  // yields no candidates, and testpaths narrows them to pkg.
  dir.write("setup.cfg", "[tool:pytest]\naddopts = --doctest-modules\n");
  EXPECT_EQ(discover(dir).doctest_candidates, all);
  EXPECT_TRUE(discover(dir, RunnerChoice::vitest).doctest_candidates.empty());
  dir.write("setup.cfg", "[tool:pytest]\naddopts = --doctest-modules\ntestpaths = pkg\n");
  EXPECT_EQ(discover(dir).doctest_candidates, (std::vector<std::string>{dir / "pkg/__init__.py", dir / "pkg/core.py"}));

  // Only candidates that hold a doctest become tests, in path order among the others.
  TestDiscovery found;
  found.tests = tests_of(dir, {{"tests/test_a.py", "", TestRunner::pytest}});
  found.doctest_candidates = {dir / "pkg/core.py", dir / "tests/helper.py"};
  // The predicate reports a doctest only in pkg/core.py, so helper.py is dropped and core.py is
  // placed before tests/test_a.py by path.
  add_doctest_modules(found, dir.path(), [&](const std::string& path) { return path == dir / "pkg/core.py"; });
  EXPECT_EQ(found.tests, tests_of(dir, {{"pkg/core.py", "", TestRunner::pytest},
                                        {"tests/test_a.py", "", TestRunner::pytest}}));
}

// web/admin declares jest through its ts-jest script and is deeper than web, so its test runs
// under jest there; other/package.json declares no runner, so other/d.test.py is not a test;
// node_modules and dist are skipped.
TEST(DiscoverTests, ManifestsChooseTheDeepestRunnerRoot) {
  testing::TempDir dir;
  dir.write("web/package.json", R"({"dependencies": {"vitest": "1"}})");
  dir.write("web/admin/package.json", R"({"scripts": {"test": "ts-jest --watch"}})");
  dir.write("other/package.json", R"({"name": "plain"})");
  write_all(dir, {"web/admin/src/a.test.py", "web/src/b.spec.py", "web/src/test_c.py", "other/d.test.py",
                  "web/__tests__/test_e.py", "node_modules/x/f.test.py", "web/dist/g.test.py"});
  // test_e.py matches pytest by its test_ prefix and vitest by lying in __tests__, so it appears
  // twice, pytest first; test_c.py in web/src matches only pytest.
  EXPECT_EQ(discover(dir).tests, tests_of(dir, {{"web/__tests__/test_e.py", "", TestRunner::pytest},
                                                {"web/__tests__/test_e.py", "web", TestRunner::vitest},
                                                {"web/admin/src/a.test.py", "web/admin", TestRunner::jest},
                                                {"web/src/b.spec.py", "web", TestRunner::vitest},
                                                {"web/src/test_c.py", "", TestRunner::pytest}}));
}

// With no manifest, root config files choose the runner: vitest.config.mts and jest.config.js both
// exist at the root and the test goes to vitest, while sub/jest.config.js plays no part.
TEST(DiscoverTests, RootConfigurationFileOnlyWithoutDeclaringManifest) {
  testing::TempDir dir;
  write_all(dir, {"vitest.config.mts", "jest.config.js", "sub/jest.config.js", "a.test.py"});
  EXPECT_EQ(discover(dir).tests, tests_of(dir, {{"a.test.py", "", TestRunner::vitest}}));

  // A config file only below the root chooses nothing, so no test is found.
  testing::TempDir nested;
  write_all(nested, {"sub/vitest.config.ts", "a.test.py"});
  EXPECT_TRUE(discover(nested).tests.empty());
}

// An explicit choice skips the manifests, so the unparsable package.json does not fail discovery;
// jest takes only the .test.py name, pytest only test_b.py.
TEST(DiscoverTests, ExplicitRunnerChoices) {
  testing::TempDir dir;
  write_all(dir, {"deep/a.test.py", "test_b.py"});
  dir.write("package.json", "not json");
  EXPECT_EQ(discover(dir, RunnerChoice::jest).tests, tests_of(dir, {{"deep/a.test.py", "", TestRunner::jest}}));
  EXPECT_EQ(discover(dir, RunnerChoice::pytest).tests, tests_of(dir, {{"test_b.py", "", TestRunner::pytest}}));
}

// Each fault names its file: JSON that will not parse gives "parsing", a 0xFF byte in a string
// gives "reading", and a broken pyproject.toml with pytest chosen gives the pytest configuration
// error.
TEST(DiscoverTests, ManifestOrPyprojectFaultsFailDiscovery) {
  testing::TempDir dir;
  write_all(dir, {"test_a.py"});
  dir.write("pkg/package.json", "{oops");
  Expected<TestDiscovery> found =
      discover_tests(dir.path(), read_pyproject(dir.path()), RunnerChoice::auto_, {}, WalkOptions{});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "parsing " + (dir / "pkg/package.json"));

  dir.write("pkg/package.json", "{\"name\": \"\xff\"}");
  found = discover_tests(dir.path(), read_pyproject(dir.path()), RunnerChoice::auto_, {}, WalkOptions{});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "reading " + (dir / "pkg/package.json"));

  testing::TempDir broken;
  write_all(broken, {"test_a.py"});
  broken.write("pyproject.toml", "[[[");
  found = discover_tests(broken.path(), read_pyproject(broken.path()), RunnerChoice::pytest, {}, WalkOptions{});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "parsing pytest configuration at " + (broken / "pyproject.toml"));
}

// The three dependency sections match by exact key even with a null value, scripts match when the
// command names the runner as its own word, and non-string scripts, array sections or a manifest
// that is not an object give false.
TEST(PackageDeclaresRunner, DependencySectionsThenScripts) {
  struct Case {
    std::string_view manifest;
    std::string_view name;
    bool declares;
  };
  const Case cases[] = {
      {R"({"devDependencies": {"jest": "1"}})", "jest", true},
      {R"({"peerDependencies": {"vitest": null}})", "vitest", true},
      {R"({"dependencies": {"vitest-extra": "1"}})", "vitest", false},
      {R"({"scripts": {"t": "vitest run --coverage"}})", "vitest", true},
      {R"({"scripts": {"t": ["jest"]}})", "jest", false},
      {R"({"dependencies": ["jest"]})", "jest", false},
      {R"(["jest"])", "jest", false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(package_declares_runner(nlohmann::json::parse(test.manifest), test.name), test.declares)
        << test.manifest;
  }
}

// Containment goes by whole components, so /r/webby is outside /r/web; of the two equally deep
// /r/web/admin roots the later one is returned, as a pointer into the vector.
TEST(DeepestContainingRoot, LaterOfEquallyDeepRootsWins) {
  const std::vector<RunnerRoot> roots = {{"/r/web", TestRunner::vitest},
                                         {"/r/web/admin", TestRunner::jest},
                                         {"/r/web/admin", TestRunner::vitest}};
  EXPECT_EQ(deepest_containing_root("/r/web/admin/a.test.py", roots), &roots[2]);
  EXPECT_EQ(deepest_containing_root("/r/web/b.test.py", roots), &roots[0]);
  EXPECT_EQ(deepest_containing_root("/r/webby/c.test.py", roots), nullptr);
}

}  // namespace
}  // namespace ravlet
