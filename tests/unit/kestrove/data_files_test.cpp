#include "kestrove/data_files.h"

#include <gtest/gtest.h>


namespace ravlet {
namespace {

struct ReaderCase {
  std::string_view name;
  std::vector<std::string> data_files;
  std::vector<std::string> readers;
};

TEST(DataFileReaders, TheNearestFolderWithCodeBelowTheTopFolderReadsAFile) {
  const std::vector<std::string> code = {"/r/setup.py",          "/r/conftest.py",        "/r/pkg/__init__.py",
                                         "/r/pkg/loader.py",     "/r/pkg/sub/__init__.py", "/r/tests/test_a.py",
                                         "/r/tests/test_b.py",   "/r/tests/unit/test_c.py"};
  const ReaderCase cases[] = {
      {"package data beside the modules", {"/r/pkg/table.csv"}, {"/r/pkg/__init__.py", "/r/pkg/loader.py"}},
      {"a folder without code goes up", {"/r/pkg/data/deep/table.csv"}, {"/r/pkg/__init__.py", "/r/pkg/loader.py"}},
      {"the nearest folder only", {"/r/pkg/sub/table.csv"}, {"/r/pkg/sub/__init__.py"}},
      {"test input", {"/r/tests/data/input.json"}, {"/r/tests/test_a.py", "/r/tests/test_b.py"}},
      {"top-level docs and CI files", {"/r/README.md", "/r/docs/index.rst", "/r/.github/workflows/ci.yml"}, {}},
      {"Python's bytecode cache", {"/r/pkg/__pycache__/loader.cpython-311.pyc"}, {}},
      {"outside the repository", {"/elsewhere/pkg/table.csv"}, {}},
      {"each reader once, in path order",
       {"/r/tests/unit/x.txt", "/r/pkg/a.csv", "/r/pkg/b.csv"},
       {"/r/pkg/__init__.py", "/r/pkg/loader.py", "/r/tests/unit/test_c.py"}},
  };
  for (const ReaderCase& test : cases) {
    EXPECT_EQ(data_file_readers(test.data_files, code, "/r"), test.readers) << test.name;
  }
}

}  // namespace
}  // namespace ravlet
