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
  std::vector<std::string> data_files;  // in the order given
  std::vector<std::string> readers;     // path order, each once
  friend bool operator==(const DataFileReaders&, const DataFileReaders&) = default;
};

// The readers of each of `data_files`: the files directly in the nearest folder above it that
// holds any of `code_files` besides an `__init__.py` (a folder holding nothing else marks a
// package that no test reaches by it, as a test-data folder often is), the `__init__.py` of each
// folder on the way there, and every one of `test_files` (the tests among the code) in the
// subtree of the nearest folder, from that one upwards, whose subtree holds some: a test opens the
// file by its path from wherever it stands below, and a data folder's own modules are seldom the
// file's only readers. The search stops below `top`, the repository's top folder, whose own files
// (docs, CI and tool settings) are the project's, not a package's; and Python's bytecode cache is
// read by nothing but Python. A file with no reader is in no group; files with the same readers
// share one, the groups in the order of their first file.
std::vector<DataFileReaders> data_file_readers(std::span<const std::string> data_files,
                                               std::span<const std::string> code_files,
                                               std::span<const std::string> test_files, std::string_view top);

}  // namespace ravlet
