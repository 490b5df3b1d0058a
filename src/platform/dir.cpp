#include "platform/dir.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravlet::platform {
namespace {

FileType type_from_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISLNK(mode)) return FileType::symlink;
  if (S_ISFIFO(mode)) return FileType::fifo;
  if (S_ISCHR(mode)) return FileType::character_device;
  if (S_ISBLK(mode)) return FileType::block_device;
  if (S_ISSOCK(mode)) return FileType::socket;
  return FileType::unknown;
}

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

Error not_regular(FileType type) {
  if (type == FileType::directory) return Error::from_os(EISDIR);
  return Error::format("not a regular file ({})", file_type_description(type));
}

}  // namespace

std::string_view file_type_description(FileType type) {
  switch (type) {
    case FileType::regular: return "regular file";
    case FileType::directory: return "directory";
    case FileType::symlink: return "symbolic link";
    case FileType::fifo: return "named pipe";
    case FileType::character_device: return "character device";
    case FileType::block_device: return "block device";
    case FileType::socket: return "socket";
    case FileType::unknown: break;
  }
  return "unknown file type";
}

Expected<std::vector<DirectoryEntry>> list_directory(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return Error::from_os(errno);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      int code = errno;
      ::closedir(directory);
      if (code != 0) return Error::from_os(code);
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    FileType type = type_from_dirent(entry->d_type);
    if (type == FileType::unknown) {
      // Some file systems leave the type out of the listing.
      struct stat info {};
      if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = type_from_mode(info.st_mode);
      }
    }
    entries.push_back(DirectoryEntry{std::string(name), type});
  }
  return entries;
}

Expected<FileType> file_type(const std::string& path, bool follow_links) {
  struct stat info {};
  int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0) return Error::from_os(errno);
  return type_from_mode(info.st_mode);
}

Expected<std::string> absolute_path(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) return Error::from_os(error.value());
  std::string text = absolute.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

Expected<RegularFileReader> RegularFileReader::open(const std::string& path) {
  // Check before opening: opening a named pipe would already wait for a writer.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Error::from_os(errno);
  if (!S_ISREG(info.st_mode)) return not_regular(type_from_mode(info.st_mode));
  // Non-blocking, because the entry may have been swapped for a pipe since the check.
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return Error::from_os(errno);
  RegularFileReader reader(descriptor);
  if (::fstat(descriptor, &info) != 0) return Error::from_os(errno);
  if (!S_ISREG(info.st_mode)) return not_regular(type_from_mode(info.st_mode));
  return reader;
}

Expected<std::size_t> RegularFileReader::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(descriptor_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return Error::from_os(errno);
  }
}

RegularFileReader::~RegularFileReader() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

RegularFileReader::RegularFileReader(RegularFileReader&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

RegularFileReader& RegularFileReader::operator=(RegularFileReader&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

Expected<std::string> read_regular_file(const std::string& path) {
  auto reader = RegularFileReader::open(path);
  if (!reader) return std::move(reader).error();
  std::string content;
  char buffer[65536];
  for (;;) {
    auto got = reader->read(buffer, sizeof buffer);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    content.append(buffer, *got);
  }
  return content;
}

Expected<std::string> read_regular_file_bounded(const std::string& path, std::size_t max_bytes) {
  auto reader = RegularFileReader::open(path);
  if (!reader) return std::move(reader).error();
  std::string content;
  char buffer[65536];
  for (;;) {
    auto got = reader->read(buffer, sizeof buffer);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    if (content.size() + *got > max_bytes) return Error::format("file is larger than {} bytes", max_bytes);
    content.append(buffer, *got);
  }
  return content;
}

}  // namespace ravlet::platform
