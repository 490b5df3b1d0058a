/*
 * Makes a uniquely named directory under the system temp directory on construction and deletes it,
 * with everything in it, on destruction. The helpers create files, folders, symlinks and FIFOs at
 * paths relative to that root, making any missing parent folders first. Copying is deleted so that
 * only one object ever removes the directory.
 */
#pragma once
// A throw-away directory tree for crawl tests, removed again when the test ends.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace ravlet::testing {

class TempTree {
 public:
  TempTree() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    // The name ends in a 64-bit random number seeded from std::random_device, so trees made by
    // tests running in parallel are unlikely to share a folder.
    root_ = std::filesystem::temp_directory_path() / ("ravlet-crawl-" + std::to_string(random()));
    std::filesystem::create_directories(root_);
  }
  ~TempTree() {
    std::error_code ignored;
    // Uses the error_code overload so a failed removal never throws from the destructor.
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The root as "/"-separated text, without a trailing separator.
  std::string root() const { return root_.generic_string(); }
  std::string path(std::string_view relative) const { return (root_ / relative).generic_string(); }

  void write(std::string_view relative, std::string_view content = "") const {
    std::filesystem::path file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    // Binary mode writes the content's bytes unchanged, with no newline translation.
    std::ofstream out(file, std::ios::binary);
    out << content;
  }
  void make_directory(std::string_view relative) const { std::filesystem::create_directories(root_ / relative); }
  void symlink(std::string_view target, std::string_view relative) const {
    std::filesystem::path link = root_ / relative;
    std::filesystem::create_directories(link.parent_path());
    // The target is stored as given, so a relative target resolves against the link's own folder.
    std::filesystem::create_symlink(target, link);
  }
  void fifo(std::string_view relative) const {
    std::filesystem::path pipe = root_ / relative;
    std::filesystem::create_directories(pipe.parent_path());
    ::mkfifo(pipe.c_str(), 0644);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace ravlet::testing
