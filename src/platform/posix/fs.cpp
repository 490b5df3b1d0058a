/*
 * File system helpers on POSIX: size hints, opening a file for reading along with its size, the
 * temporary folder, private directories made with mkdtemp and checked with lstat, and creating
 * directory chains through std::filesystem.
 */
#include "platform/fs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/posix/descriptor.h"
#include "platform/system_parts.h"

namespace ravlet::platform {

std::uint64_t file_size_hint(const std::string& path) {
  struct stat info {};
  // Only a hint: a path that cannot be stat'ed gives 0.
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

Expected<detail::OpenFile> detail::open_file(const std::string& path) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return os_error(errno);
  struct stat info {};
  if (::fstat(posix::fd(file), &info) != 0) return os_error(errno);
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  // Only a regular file's st_size is used; a pipe or device opens with size 0.
  const std::uint64_t size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  return OpenFile{std::move(file), size};
}

Expected<std::string> detail::temporary_folder() {
  std::error_code code;
  std::filesystem::path folder = std::filesystem::temp_directory_path(code);
  // When the system names no temporary folder, /tmp is used instead of failing.
  if (code) return std::string("/tmp");
  return folder.string();
}

Expected<std::string> detail::make_private_directory(const std::string& folder, std::string_view prefix) {
  // mkdtemp makes the directory with mode 0700 under a name no other directory had.
  std::string name = join_path(folder, fmt::format("{}XXXXXX", prefix));
  // mkdtemp replaces the six X's in place, so `name` then holds the directory's real path.
  if (::mkdtemp(name.data()) == nullptr) return os_error(errno);
  return name;
}

bool detail::is_private_directory(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  // Private means a real directory (lstat, so not a link to one) owned by the effective user with
  // no group or other permission bits. For example, mode 0700 passes and 0750 fails.
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

Status create_directories(const std::string& path) {
  std::error_code code;
  std::filesystem::create_directories(std::filesystem::path(path), code);
  if (code) return os_error(code.value());
  return {};
}

}  // namespace ravlet::platform
