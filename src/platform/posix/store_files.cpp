/*
 * Handles the store's files without following a symbolic link at the last name. Opens use
 * O_NOFOLLOW, so such a link fails with ELOOP and is reported as link_refused, and path checks use
 * lstat. The code makes directories, creates files only when absent, opens and sizes regular
 * files, appends lines and syncs. Its flock locks fail at once when the lock is held.
 */
#include "platform/store_files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/posix/descriptor.h"
#include "platform/system_parts.h"

namespace ravlet::platform {
using detail::link_refused;

bool is_symbolic_link(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Status make_directory_no_link(const std::string& path) {
  // Parents are made only after mkdir fails with ENOENT, and then the last level is tried again.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    if (errno != ENOENT) return os_error(errno);
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failure);
    if (failure) return os_error(failure.value());
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return os_error(errno);
  }
  // EEXIST does not prove a directory, so lstat rejects a link or any other file found at the
  // path.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return os_error(errno);
  if (S_ISLNK(info.st_mode)) return link_refused(path);
  if (!S_ISDIR(info.st_mode)) return os_error(ENOTDIR);
  return {};
}

// False when anything already had the name, a link included, since O_CREAT with O_EXCL never
// follows one.
Expected<bool> create_file_if_absent(const std::string& path, std::string_view content) {
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.valid()) {
    if (errno == EEXIST) return false;
    return os_error(errno);
  }
  if (Status written = posix::write_all(posix::fd(file), content); !written) return std::move(written).error();
  return true;
}

Expected<detail::OpenFile> detail::open_store_file(const std::string& path) {
  // Non-blocking, so that a named pipe in its place cannot hold the open.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ELOOP) return link_refused(path);
    return os_error(errno);
  }
  struct stat info {};
  if (::fstat(posix::fd(file), &info) != 0) return os_error(errno);
  // Checked on the open descriptor, so the type and size belong to the very file returned.
  if (!S_ISREG(info.st_mode)) return Error::format("{} is not a regular file", path);
  return OpenFile{std::move(file), static_cast<std::uint64_t>(info.st_size)};
}

Expected<std::uint64_t> store_file_size(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error::format("{} is not a regular file", path);
  return static_cast<std::uint64_t>(info.st_size);
}

// Best effort: an open or fsync failure is ignored.
void sync_directory(const std::string& path) {
  FileHandle directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) (void)::fsync(posix::fd(directory));
}

// failed_step is 0 when opening, checking or writing failed, and 1 when only the fsync did.
Status append_lines_to_store_file(const std::string& path, std::string_view content, int& failed_step) {
  failed_step = 0;
  FileHandle file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.valid()) return os_error(errno);
  struct stat info {};
  if (::fstat(posix::fd(file), &info) != 0) return os_error(errno);
  if (!S_ISREG(info.st_mode)) return Error::format("{} is not a regular file", path);
  // pread reads the last byte without moving the offset, and a missing newline is written first,
  // so a file holding "a" gets "\n" before the content.
  if (info.st_size > 0) {
    char last = '\n';
    if (::pread(posix::fd(file), &last, 1, info.st_size - 1) != 1) return os_error(errno ? errno : EIO);
    if (last != '\n') {
      if (Status ended = posix::write_all(posix::fd(file), "\n"); !ended) return ended;
    }
  }
  if (Status written = posix::write_all(posix::fd(file), content); !written) return written;
  failed_step = 1;
  if (::fsync(posix::fd(file)) != 0) return os_error(errno);
  return {};
}

// With LockFileMissing::made an absent file is created with mode 0644; otherwise its absence is an
// error.
Expected<FileHandle> detail::open_lock_file(const std::string& path, LockFileMissing missing) {
  const int made = missing == LockFileMissing::made ? O_CREAT : 0;
  FileHandle file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | made, 0644));
  if (!file.valid()) {
    if (errno == ELOOP) return link_refused(path);
    return os_error(errno);
  }
  return file;
}

Expected<StoreLockFile::Attempt> StoreLockFile::try_lock() {
  // flock locks belong to the open file description, so two opens in one process exclude each
  // other as two processes do.
  for (;;) {
    // EWOULDBLOCK means another open file description holds the lock, so this reports busy and
    // does not wait.
    if (::flock(posix::fd(file_), LOCK_EX | LOCK_NB) == 0) return Attempt::taken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Attempt::busy;
    return os_error(errno);
  }
}

void StoreLockFile::release() {
  if (!file_.valid()) return;
  (void)::flock(posix::fd(file_), LOCK_UN);
  (void)file_.close();
}

}  // namespace ravlet::platform
