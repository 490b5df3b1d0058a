#pragma once
// A changed file that is neither a module nor a test (package data, a test's input) is read by the
// code near it, which no import shows.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

// The modules and tests that stand for the readers of `data_files`: for each file, those directly in
// the nearest folder above it that holds any of `code_files`. The search stops below `top`, the
// repository's top folder, whose own files (docs, CI and tool settings) are the project's, not a
// package's; and Python's bytecode cache is read by nothing but Python. Path order, each once.
std::vector<std::string> data_file_readers(std::span<const std::string> data_files,
                                           std::span<const std::string> code_files, std::string_view top);

}  // namespace ravlet
