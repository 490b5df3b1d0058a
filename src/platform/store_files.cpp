#include "platform/store_files.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravlet::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Error link_refused(const std::string& path) {
  return Error::format("refusing to use {}: it is a symbolic link", path);
}
}  // namespace

bool is_symbolic_link(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Status make_directory_no_link(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    if (errno != ENOENT) return Error::from_os(errno);
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failure);
    if (failure) return Error::from_os(failure.value());
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return Error::from_os(errno);
  }
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Error::from_os(errno);
  if (S_ISLNK(info.st_mode)) return link_refused(path);
  if (!S_ISDIR(info.st_mode)) return Error::from_os(ENOTDIR);
  return {};
}

Expected<bool> create_file_if_absent(const std::string& path, std::string_view content) {
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) {
    if (errno == EEXIST) return false;
    return Error::from_os(errno);
  }
  if (Status written = posix::write_all(file.get(), content); !written) return std::move(written).error();
  return true;
}

Expected<std::string> read_store_file(const std::string& path, std::uint64_t max_bytes) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ELOOP) return link_refused(path);
    return Error::from_os(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Error::from_os(errno);
  if (!S_ISREG(info.st_mode)) return Error::format("{} is not a regular file", path);
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    return Error::format("{} is larger than {} bytes", path, max_bytes);
  std::string content;
  content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_os(errno);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
    if (content.size() > max_bytes) return Error::format("{} is larger than {} bytes", path, max_bytes);
  }
  return content;
}

Expected<std::uint64_t> store_file_size(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Error::from_os(errno);
  if (!S_ISREG(info.st_mode)) return Error::format("{} is not a regular file", path);
  return static_cast<std::uint64_t>(info.st_size);
}

void sync_directory(const std::string& path) {
  Descriptor directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) (void)::fsync(directory.get());
}

Status append_lines_to_store_file(const std::string& path, std::string_view content, int& failed_step) {
  failed_step = 0;
  Descriptor file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return Error::from_os(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Error::from_os(errno);
  if (!S_ISREG(info.st_mode)) return Error::format("{} is not a regular file", path);
  if (info.st_size > 0) {
    char last = '\n';
    if (::pread(file.get(), &last, 1, info.st_size - 1) != 1) return Error::from_os(errno ? errno : EIO);
    if (last != '\n') {
      if (Status ended = posix::write_all(file.get(), "\n"); !ended) return ended;
    }
  }
  if (Status written = posix::write_all(file.get(), content); !written) return written;
  failed_step = 1;
  if (::fsync(file.get()) != 0) return Error::from_os(errno);
  return {};
}

Expected<StoreLockFile> StoreLockFile::open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ELOOP) return link_refused(path);
    return Error::from_os(errno);
  }
  return StoreLockFile(fd);
}

Expected<StoreLockFile::Attempt> StoreLockFile::try_lock() {
  // flock locks belong to the open file description, so two opens in one process exclude each
  // other as two processes do.
  for (;;) {
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return Attempt::taken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Attempt::busy;
    return Error::from_os(errno);
  }
}

void StoreLockFile::release() {
  if (descriptor_ < 0) return;
  (void)::flock(descriptor_, LOCK_UN);
  ::close(std::exchange(descriptor_, -1));
}

StoreLockFile::StoreLockFile(StoreLockFile&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

StoreLockFile& StoreLockFile::operator=(StoreLockFile&& other) noexcept {
  if (this != &other) {
    release();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

StoreLockFile::~StoreLockFile() { release(); }

}  // namespace ravlet::platform

namespace ravlet::platform {

std::optional<std::uint64_t> modified_unix_seconds(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec);
}

}  // namespace ravlet::platform
