/*
 * Gives each test its own directory under the system temp path, named with a random 64-bit hex
 * suffix. The directory is created on construction and removed with everything in it on
 * destruction. Files are written and read by names relative to it, and copying is deleted so that
 * only one object owns the removal.
 */
#pragma once
// A scratch directory per test, removed afterwards.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace ravlet::testing_support {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    // Two draws are combined into a 64-bit value and written as 16 hex digits.
    path_ = std::filesystem::temp_directory_path() / fmt::format("ravlet-config-test-{:016x}", 
                                                                 (std::uint64_t{random()} << 32) | random());
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a removal failure from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(std::string_view name, std::string_view content) const {
    std::filesystem::path file = path_ / name;
    // Parent directories of a nested name are created before the file is opened.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
  }

  std::string read(std::string_view name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ravlet::testing_support
