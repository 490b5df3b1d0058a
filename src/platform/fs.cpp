#include "platform/fs.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravlet::platform {

std::uint64_t file_size_hint(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

Expected<std::string> read_file(const std::filesystem::path& path, std::size_t limit) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return Error::from_os(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Error::from_os(errno);
  if (S_ISDIR(info.st_mode)) return Error::from_os(EISDIR);
  std::string content;
  if (S_ISREG(info.st_mode) && info.st_size > 0 && static_cast<std::uint64_t>(info.st_size) <= limit) {
    content.reserve(static_cast<size_t>(info.st_size));
  }
  if (Status done = posix::read_to_end(file.get(), content, limit); !done) return std::move(done).error();
  return content;
}

Status create_directories(const std::filesystem::path& path) {
  std::error_code code;
  std::filesystem::create_directories(path, code);
  if (code) return Error::from_os(code.value());
  return {};
}

}  // namespace ravlet::platform
