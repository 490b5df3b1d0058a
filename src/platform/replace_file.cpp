#include "platform/replace_file.h"
#include "platform/posix_io.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravlet::platform {
namespace {

// Names tried before giving up; a tree that holds more leftovers than this is not ours to tidy.
constexpr int kMaxNumberedNames = 1000;

std::string numbered(const std::string& base, int number) {
  return number == 0 ? base : base + "." + std::to_string(number);
}

// Creates the first free numbered name exclusively; never opens what is there.
int create_new_file(const std::string& base, std::string& created) {
  for (int number = 0; number < kMaxNumberedNames; ++number) {
    created = numbered(base, number);
    int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// 0 when renamed, EEXIST when `to` is taken, else the error.
int rename_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // File systems without the flag: the check and the rename are two steps, which the callers'
  // lock files keep from racing.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

Status replace_file(const std::string& target, std::string_view content, const std::string& temp_path,
                    ReplaceFailure* failure) {
  ReplaceFailure local;
  ReplaceFailure& where = failure != nullptr ? *failure : local;
  where.step = ReplaceStep::creating;
  int fd = create_new_file(temp_path, where.temp_path);
  if (fd < 0) return Error::from_os(errno);
  Status done = posix::write_all(fd, content);
  if (!done) {
    where.step = ReplaceStep::writing;
  } else if (::fsync(fd) != 0) {
    where.step = ReplaceStep::syncing;
    done = Error::from_os(errno);
  }
  if (::close(fd) != 0 && done) {
    where.step = ReplaceStep::syncing;
    done = Error::from_os(errno);
  }
  if (done && ::rename(where.temp_path.c_str(), target.c_str()) != 0) {
    where.step = ReplaceStep::replacing;
    done = Error::from_os(errno);
  }
  // Created by this call alone, so it is ours to remove.
  if (!done) ::unlink(where.temp_path.c_str());
  return done;
}

Status replace_file(const std::string& target, std::string_view content) {
  return replace_file(target, content, target + ".tmp");
}

Expected<std::string> rename_to_free_name(const std::string& path, const std::string& new_path) {
  for (int number = 0; number < kMaxNumberedNames; ++number) {
    std::string name = numbered(new_path, number);
    int code = rename_without_replacing(path, name);
    if (code == 0) return name;
    if (code != EEXIST) return Error::from_os(code);
  }
  return Error::from_os(EEXIST);
}

}  // namespace ravlet::platform
