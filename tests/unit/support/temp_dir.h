#pragma once
// A fresh directory per test, removed with everything in it afterwards. Names are UTF-8 texts,
// as the program keeps them.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#endif

#include "support/system.h"
#include "util/filesystem_path.h"
#include "util/path_components.h"

namespace ravlet::testing {

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    std::filesystem::path made;
    for (unsigned attempt = 0;; ++attempt) {
      made = std::filesystem::temp_directory_path() /
             ("ravlet-test-" + std::to_string(::_getpid()) + "-" + std::to_string(counter()++));
      if (std::filesystem::create_directory(made) || attempt > 1000) break;
    }
    std::string pattern = made.string();
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "ravlet-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
#endif
    // Canonical from the start, so expected paths match what the code under test resolves.
    path_ = std::filesystem::canonical(pattern).string();
  }
  ~TempDir() {
    std::error_code ignored;
#ifdef _WIN32
    // Verbatim, so that names ending in a dot or a space are removed under their own names.
    std::filesystem::remove_all(path_from_utf8("\\\\?\\" + path_), ignored);
#else
    std::filesystem::remove_all(path_, ignored);
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // In the platform's spelling, as the code under test joins paths.
  std::string operator/(std::string_view relative) const {
    return append_path(path_, platform_path_spelling(relative));
  }

  // Writes `content` to the relative path, creating its directories.
  void write(std::string_view relative, std::string_view content = "") const {
    std::filesystem::path target = path_from_utf8(*this / relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
  }
  std::string read(std::string_view relative) const {
    std::ifstream in(path_from_utf8(*this / relative), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  void make_directory(std::string_view relative) const {
    std::filesystem::create_directories(path_from_utf8(*this / relative));
  }
  void symlink(std::string_view target, std::string_view relative) const {
    std::filesystem::path link = *this / relative;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);
  }
  void fifo(std::string_view relative) const {
    std::filesystem::path pipe = *this / relative;
    std::filesystem::create_directories(pipe.parent_path());
    make_fifo(pipe.string());
  }

 private:
#ifdef _WIN32
  static unsigned& counter() {
    static unsigned next = 0;
    return next;
  }
#endif
  std::string path_;
};

// Works inside a folder and goes back before the folder is removed.
class InsideFolder {
 public:
  explicit InsideFolder(const std::string& folder) { std::filesystem::current_path(folder); }
  ~InsideFolder() { std::filesystem::current_path(saved_); }
  InsideFolder(const InsideFolder&) = delete;
  InsideFolder& operator=(const InsideFolder&) = delete;

 private:
  std::filesystem::path saved_ = std::filesystem::current_path();
};

}  // namespace ravlet::testing
