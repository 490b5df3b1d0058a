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

Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp_path,
                    std::string_view content) {
  {
    // A leftover temporary file, or a link planted in its place, is removed rather than written
    // through.
    if (::unlink(temp_path.c_str()) != 0 && errno != ENOENT) return Error::from_os(errno);
    FileDescriptor file(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) return Error::from_os(errno);
    while (!content.empty()) {
      ssize_t written = ::write(file.get(), content.data(), content.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        int code = errno;
        ::unlink(temp_path.c_str());
        return Error::from_os(code);
      }
      content.remove_prefix(static_cast<size_t>(written));
    }
    if (::fsync(file.get()) != 0) {
      int code = errno;
      ::unlink(temp_path.c_str());
      return Error::from_os(code);
    }
    if (::close(file.release()) != 0) {
      int code = errno;
      ::unlink(temp_path.c_str());
      return Error::from_os(code);
    }
  }
  if (::rename(temp_path.c_str(), target.c_str()) != 0) {
    int code = errno;
    ::unlink(temp_path.c_str());
    return Error::from_os(code);
  }
  return {};
}

Status create_directories(const std::filesystem::path& path) {
  std::error_code code;
  std::filesystem::create_directories(path, code);
  if (code) return Error::from_os(code.value());
  return {};
}

}  // namespace ravlet::platform
