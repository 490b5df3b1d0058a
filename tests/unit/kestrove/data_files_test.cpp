/*
 * Tests data_file_readers, which groups non-code files by the Python files that may read them.
 * Each case passes the data files, every code file, the tests among them and the top folder "/r",
 * and compares the whole list of groups, each holding the data files, then their readers, then the
 * tests further down that may open them by path. Files with no readers at all, such as top-level
 * docs, bytecode caches or paths outside the top folder, give no group.
 */
#include "kestrove/data_files.h"

#include <gtest/gtest.h>

namespace ravlet {
namespace {

// A labelled case: the data files passed in and the groups expected back, in order.
struct ReaderCase {
  std::string_view name;
  std::vector<std::string> data_files;
  std::vector<DataFileReaders> groups;
};

// Worked walks: /r/pkg/data/deep/table.csv finds no code in deep or data and goes up to /r/pkg,
// read by its two modules; /r/pkg/sub holds only __init__.py, so it goes up too but keeps that
// file among the readers; /r/bare/inner/blob.bin climbs through two marker-only folders and stops
// below the top with both markers as readers and no tests.
TEST(DataFileReaders, TheNearestFolderWithCodeBesidesAPackageMarkerBelowTheTopFolderReadsAFile) {
  const std::vector<std::string> code = {
      "/r/setup.py",           "/r/conftest.py",           "/r/pkg/__init__.py",
      "/r/pkg/loader.py",      "/r/pkg/sub/__init__.py",   "/r/tests/test_a.py",
      "/r/tests/test_b.py",    "/r/tests/unit/test_c.py",  "/r/pkg/tests/__init__.py",
      "/r/pkg/tests/test_direct.py", "/r/pkg/tests/data/__init__.py", "/r/bare/__init__.py",
      "/r/bare/inner/__init__.py", "/r/pkg/tests/expected/__init__.py", "/r/pkg/tests/expected/values.py",
      "/r/assets/build.py"};
  // Every test is also listed in code, as a scan would give it.
  const std::vector<std::string> tests = {"/r/tests/test_a.py", "/r/tests/test_b.py", "/r/tests/unit/test_c.py",
                                          "/r/pkg/tests/test_direct.py"};
  const std::vector<std::string> package = {"/r/pkg/__init__.py", "/r/pkg/loader.py"};
  // The package's tests may open its data by path.
  const std::vector<std::string> package_tests = {"/r/pkg/tests/test_direct.py"};
  // In the last case a.csv and data/b.csv resolve to the same readers and share one group, while
  // sub/c.csv adds sub/__init__.py and so forms its own group; groups keep the order of their
  // first file.
  const ReaderCase cases[] = {
      {"package data beside the modules", {"/r/pkg/table.csv"}, {{{"/r/pkg/table.csv"}, package, package_tests}}},
      {"a folder without code goes up",
       {"/r/pkg/data/deep/table.csv"},
       {{{"/r/pkg/data/deep/table.csv"}, package, package_tests}}},
      {"a folder holding only __init__.py goes up and keeps it",
       {"/r/pkg/sub/table.csv"},
       {{{"/r/pkg/sub/table.csv"}, {"/r/pkg/__init__.py", "/r/pkg/loader.py", "/r/pkg/sub/__init__.py"}, package_tests}}},
      {"test data in a package of its own",
       {"/r/pkg/tests/data/set-1.csv"},
       {{{"/r/pkg/tests/data/set-1.csv"},
         {"/r/pkg/tests/__init__.py", "/r/pkg/tests/data/__init__.py", "/r/pkg/tests/test_direct.py"},
         {}}}},
      {"packages holding nothing but __init__.py up to the top",
       {"/r/bare/inner/blob.bin"},
       {{{"/r/bare/inner/blob.bin"}, {"/r/bare/__init__.py", "/r/bare/inner/__init__.py"}, {}}}},
      {"test input, perhaps opened from a subfolder",
       {"/r/tests/data/input.json"},
       {{{"/r/tests/data/input.json"}, {"/r/tests/test_a.py", "/r/tests/test_b.py"}, {"/r/tests/unit/test_c.py"}}}},
      {"test data beside a data module, read by the tests above too",
       {"/r/pkg/tests/expected/values.csv"},
       {{{"/r/pkg/tests/expected/values.csv"},
         {"/r/pkg/tests/expected/__init__.py", "/r/pkg/tests/expected/values.py", "/r/pkg/tests/test_direct.py"},
         {}}}},
      {"no tests above a folder of code below the top",
       {"/r/assets/logo.svg"},
       {{{"/r/assets/logo.svg"}, {"/r/assets/build.py"}, {}}}},
      {"top-level docs and CI files", {"/r/README.md", "/r/docs/index.rst", "/r/.github/workflows/ci.yml"}, {}},
      {"Python's bytecode cache", {"/r/pkg/__pycache__/loader.cpython-311.pyc"}, {}},
      {"outside the repository", {"/elsewhere/pkg/table.csv"}, {}},
      {"files with the same readers share a group, in the order of their first",
       {"/r/tests/unit/x.txt", "/r/pkg/a.csv", "/r/pkg/data/b.csv", "/r/pkg/sub/c.csv"},
       {{{"/r/tests/unit/x.txt"}, {"/r/tests/unit/test_c.py"}, {}},
        {{"/r/pkg/a.csv", "/r/pkg/data/b.csv"}, package, package_tests},
        {{"/r/pkg/sub/c.csv"}, {"/r/pkg/__init__.py", "/r/pkg/loader.py", "/r/pkg/sub/__init__.py"}, package_tests}}},
  };
  for (const ReaderCase& test : cases) {
    // Each case runs with the same code and test lists and the same top folder.
    EXPECT_EQ(data_file_readers(test.data_files, code, tests, "/r"), test.groups) << test.name;
  }
}

// tests/data/ holds the file and a module of expected values; the tests that open the file by its
// path stand in subfolders of tests/, one and two folders down.
TEST(DataFileReaders, TheTestsBelowAreThoseOfTheWholeSubtreeOfTheFolderWhoseTestsReadIt) {
  // tests/ holds a test of its own and two deeper ones; lab/ holds tests only in lab/unit, and
  // samples/ only in samples/tests.
  const std::vector<std::string> tests = {"/r/tests/test_money.py", "/r/tests/integration/test_orders.py",
                                          "/r/tests/integration/orders/test_totals.py",
                                          "/r/samples/tests/test_samples.py", "/r/lab/unit/test_lab.py"};
  std::vector<std::string> code = {"/r/src/shop/__init__.py", "/r/src/shop/money.py", "/r/tests/conftest.py",
                                   "/r/tests/data/expected.py", "/r/tests/helpers/checks.py", "/r/lab/data/gen.py"};
  // Tests are also code, so they are appended to the code list.
  code.insert(code.end(), tests.begin(), tests.end());
  // For tests/data/orders.csv the readers are expected.py beside it and test_money.py in tests/,
  // while conftest.py and helpers/checks.py are not readers; the two integration tests come third,
  // sorted by path, so orders/test_totals.py precedes test_orders.py. A folder with no code on the
  // way, as in samples/sets, gives an empty reader list but still names the sibling tests.
  const ReaderCase cases[] = {
      {"beside a data module, below a folder with tests of its own",
       {"/r/tests/data/orders.csv"},
       {{{"/r/tests/data/orders.csv"},
         {"/r/tests/data/expected.py", "/r/tests/test_money.py"},
         {"/r/tests/integration/orders/test_totals.py", "/r/tests/integration/test_orders.py"}}}},
      {"in a folder without code",
       {"/r/tests/integration/orders/data/big.csv"},
       {{{"/r/tests/integration/orders/data/big.csv"}, {"/r/tests/integration/orders/test_totals.py"}, {}}}},
      {"no folder on the way holds tests of its own",
       {"/r/lab/data/runs.csv"},
       {{{"/r/lab/data/runs.csv"}, {"/r/lab/data/gen.py"}, {"/r/lab/unit/test_lab.py"}}}},
      {"no code on the way, tests in a sibling folder",
       {"/r/samples/sets/one.csv"},
       {{{"/r/samples/sets/one.csv"}, {}, {"/r/samples/tests/test_samples.py"}}}},
  };
  for (const ReaderCase& test : cases) {
    // Same call shape as the first test, with the top folder "/r".
    EXPECT_EQ(data_file_readers(test.data_files, code, tests, "/r"), test.groups) << test.name;
  }
}

}  // namespace
}  // namespace ravlet
