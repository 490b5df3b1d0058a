/*
 * Directory listing, file type lookup, absolute paths and opening regular files for reading on
 * POSIX. `list_directory` reads entries with readdir, skips the dot entries, and stats any entry
 * whose listing gives no type. `RegularFileReader::open` checks the entry twice: by path before
 * opening and by descriptor after, so only a regular file reaches a reader.
 */
#include "platform/dir.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/posix/descriptor.h"
#include "platform/system_parts.h"

namespace ravlet::platform {
namespace {

FileType type_from_dirent(unsigned char d_type) {
  switch (d_type) {
    case DT_REG: return FileType::regular;
    case DT_DIR: return FileType::directory;
    case DT_LNK: return FileType::symlink;
    case DT_FIFO: return FileType::fifo;
    case DT_CHR: return FileType::character_device;
    case DT_BLK: return FileType::block_device;
    case DT_SOCK: return FileType::socket;
    default: return FileType::unknown;
  }
}

// A directory gets the system's EISDIR error; every other kind gets the shared not-regular error.
Error not_regular(FileType type) {
  if (type == FileType::directory) return os_error(EISDIR);
  return detail::not_regular_file(type);
}

}  // namespace

Expected<std::vector<DirectoryEntry>> list_directory(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return os_error(errno);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first to tell the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      // Saved before closedir, which may change errno; the directory is closed whether the listing
      // ended or failed.
      int code = errno;
      ::closedir(directory);
      if (code != 0) return os_error(code);
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    FileType type = type_from_dirent(entry->d_type);
    if (type == FileType::unknown) {
      // Some file systems leave the type out of the listing.
      struct stat info {};
      // AT_SYMLINK_NOFOLLOW keeps a link reported as a link, as the listing itself would. If
      // fstatat fails, the type stays unknown.
      if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = posix::type_from_mode(info.st_mode);
      }
    }
    entries.push_back(DirectoryEntry{std::string(name), type});
  }
  return entries;
}

Expected<FileType> file_type(const std::string& path, bool follow_links) {
  struct stat info {};
  // With `follow_links` false, lstat reports a link itself rather than what it leads to.
  int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return os_error(errno);
  return posix::type_from_mode(info.st_mode);
}

Expected<std::string> absolute_path(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) return os_error(error.value());
  // For example, "a/./b/" with a working folder of "/home" normalises to "/home/a/b/", then
  // becomes "/home/a/b" once the trailing slashes are dropped. A lone "/" is kept.
  std::string text = absolute.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

Expected<RegularFileReader> RegularFileReader::open(const std::string& path) {
  // Check before opening: opening a named pipe would already wait for a writer.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return not_regular(posix::type_from_mode(info.st_mode));
  // Non-blocking, because the entry may have been swapped for a pipe since the check.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return os_error(errno);
  // Checked again on the descriptor, since the path may now lead to another entry than the one
  // stat'ed above.
  if (::fstat(posix::fd(file), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return not_regular(posix::type_from_mode(info.st_mode));
  return RegularFileReader(std::move(file));
}

}  // namespace ravlet::platform
