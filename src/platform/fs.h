#pragma once
// File-system access: whole-file reads and directories. Whole-file rewrites: replace_file.h.
// Paths are UTF-8 texts (on Windows a std::filesystem::path made from a plain string is not).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/input_limit.h"
#include "platform/store_files.h"
#include "util/error.h"

namespace ravlet::platform {

// Reads the whole file as bytes, up to `limit` (see input_limit.h). Failures carry the OS error
// (see Error::is_not_found). Opens whatever the caller names, a pipe included and waited for:
// files of a scanned tree go through `read_regular_file` (dir.h) instead.
Expected<std::string> read_file(const std::string& path, std::size_t limit = kInputLimitBytes);

// The size of the file in bytes, following links; 0 when it cannot be read. A hint for
// scheduling, never a substitute for reading.
std::uint64_t file_size_hint(const std::string& path);

// Creates the directory and every missing ancestor; an existing directory is fine.
Status create_directories(const std::string& path);

// A new, empty directory of our own under the system's temporary folder, that only this user can
// write in; removed with all it holds when this goes. For a child that must look at a folder no
// scanned tree chose. Its folder holds a lock for as long as it lives, so that what a process
// killed before it could remove its own is found and removed later (`make` does that first).
class ScratchDirectory {
 public:
  static Expected<ScratchDirectory> make();

  ScratchDirectory(ScratchDirectory&& other) noexcept
      : folder_(std::move(other.folder_)), path_(std::move(other.path_)), in_use_(std::move(other.in_use_)) {
    other.folder_.clear();
  }
  ScratchDirectory& operator=(ScratchDirectory&&) = delete;
  ~ScratchDirectory();

  const std::string& path() const { return path_; }

 private:
  ScratchDirectory(std::string folder, std::string path, StoreLockFile in_use)
      : folder_(std::move(folder)), path_(std::move(path)), in_use_(std::move(in_use)) {}
  std::string folder_;  // in the temporary folder, holding `path_` and the lock
  std::string path_;
  StoreLockFile in_use_;
};

// Removes from the system's temporary folder the scratch directories whose processes were killed
// before they could remove them: only directories of ours (named as ours, this user's alone, no
// link) whose lock no live process holds.
void remove_abandoned_scratch_directories();

}  // namespace ravlet::platform
