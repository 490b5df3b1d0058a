// The POSIX steps of whole-file rewrites and numbered moves.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/posix/descriptor.h"
#include "platform/system_parts.h"

namespace ravlet::platform::detail {

std::optional<KeptAttributes> attributes_to_keep(const std::string& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return KeptAttributes{static_cast<std::uint32_t>(info.st_mode & 0777), static_cast<std::uint32_t>(info.st_uid),
                        static_cast<std::uint32_t>(info.st_gid)};
}

Expected<std::optional<FileHandle>> create_new_file(const std::string& path, bool private_to_owner) {
  const mode_t mode = private_to_owner ? 0600 : 0644;
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (file.valid()) return std::optional<FileHandle>(std::move(file));
  if (errno == EEXIST) return std::optional<FileHandle>();
  return os_error(errno);
}

void keep_attributes(const FileHandle& file, const KeptAttributes& kept) {
  const int descriptor = posix::fd(file);
  // Run with sudo, the user's file stays the user's. Only a privileged process may give a file
  // away; any process may pass it on to a group it belongs to. The owner comes first, since a
  // change of owner may clear bits of the mode.
  if (::fchown(descriptor, static_cast<uid_t>(kept.owner), static_cast<gid_t>(kept.group)) != 0) {
    (void)::fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(kept.group));
  }
  // Not touched by the umask, unlike the mode given at creation.
  (void)::fchmod(descriptor, static_cast<mode_t>(kept.mode));
}

Status write_file(const FileHandle& file, std::string_view content) { return posix::write_all(posix::fd(file), content); }

Status sync_file(const FileHandle& file) {
  if (::fsync(posix::fd(file)) != 0) return os_error(errno);
  return {};
}

Status rename_over(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

Expected<bool> rename_if_free(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return os_error(errno);
  // File systems without the flag: the check and the rename are two steps, which the callers'
  // lock files keep from racing.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return true;
}

void remove_file(const std::string& path) { (void)::unlink(path.c_str()); }

bool remove_empty_directory(const std::string& path) { return ::rmdir(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace ravlet::platform::detail
