#pragma once
// A changed file that is neither a module nor a test (package data, a test's input) is read by the
// code near it, which no import shows.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

// Changed data files and the modules and tests that stand for their readers.
struct DataFileReaders {
  std::vector<std::string> data_files;   // in the order given
  std::vector<std::string> readers;      // path order, each once
  std::vector<std::string> tests_below;  // path order, each once, none of them among `readers`
  friend bool operator==(const DataFileReaders&, const DataFileReaders&) = default;
};

// The readers of each of `data_files`: the files directly in the nearest folder above it that
// holds any of `code_files` besides an `__init__.py` (a folder holding nothing else marks a
// package that no test reaches by it, as a test-data folder often is), the `__init__.py` of each
// folder on the way there, and, where that folder holds none of `test_files` (the tests among the
// code), the tests directly in the nearest folder above it that holds some, since a data folder's
// own modules are seldom the file's only readers. A test opens the file by its path from wherever
// it stands below such a folder (`../data/orders.csv` from tests/integration/), so the tests below
// are every test of the subtree of the folder whose tests read it, or, where no folder on the way
// holds a test of its own, of the nearest folder whose subtree holds some. They prove no
// dependency of their own: a file whose readers reach no test still has none that is provable. The
// search stops below `top`, the repository's top folder, whose own files (docs, CI and tool
// settings) are the project's, not a package's; and Python's bytecode cache is read by nothing but
// Python. A file with neither readers nor tests below is in no group; files with the same ones
// share a group, the groups in the order of their first file.
std::vector<DataFileReaders> data_file_readers(std::span<const std::string> data_files,
                                               std::span<const std::string> code_files,
                                               std::span<const std::string> test_files, std::string_view top);

}  // namespace ravlet
