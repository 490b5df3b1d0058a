/*
 * Opens, creates, sizes and appends to store files and takes whole-file locks on Windows, refusing
 * any entry that is a reparse point. Each file handle here comes from open_no_link, which opens
 * the entry itself, and check_regular then judges links, directories and non-disk objects on that
 * open handle, not on a path looked up again. Appends use an append-only handle, add a newline
 * first when the last byte is not one, then flush. A lock file is opened by open_lock_file, then
 * StoreLockFile locks and releases it through the handle it holds.
 */
#include "platform/store_files.h"

#include <algorithm>

#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/system_parts.h"
#include "platform/windows/win.h"

namespace ravlet::platform {
namespace {

using detail::link_refused;

// No open here denies other handles reading, writing or deleting the same file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry itself, never what a reparse point names, so the caller can refuse links.
FileHandle open_no_link(const std::string& path, DWORD access, DWORD disposition) {
  return windows::own(::CreateFileW(windows::api_path(path).c_str(), access, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Any reparse point counts: a store file is never one.
Expected<FILE_ATTRIBUTE_TAG_INFO> attributes_of(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  // FileAttributeTagInfo reads the attributes from the handle, so the result describes the object
  // actually opened.
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) return windows::last_error();
  return info;
}

Status check_regular(HANDLE file, const std::string& path) {
  auto info = attributes_of(file);
  if (!info) return std::move(info).error();
  // The link test runs first, so a link gets the link error rather than the not-regular message.
  if (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return link_refused(path);
  // Only a disk file passes the type test; consoles, pipes and devices are refused, as are
  // directories.
  if (::GetFileType(file) != FILE_TYPE_DISK || (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Error::format("{} is not a regular file", path);
  }
  return {};
}

Expected<std::uint64_t> size_of(HANDLE file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file, &size)) return windows::last_error();
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace

// Reads the entry without following it; any reparse point counts, and a missing or unreadable
// entry gives false.
bool is_symbolic_link(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(windows::api_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Status make_directory_no_link(const std::string& path) {
  const std::wstring wide = windows::api_path(path);
  if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
    DWORD code = ::GetLastError();
    // A missing parent: the parents are made, then creation is retried once, and a directory that
    // appeared meanwhile counts as made.
    if (code == ERROR_PATH_NOT_FOUND) {
      std::size_t end = path.find_last_of("/\\");
      if (end != std::string::npos) {
        if (Status parents = create_directories(path.substr(0, end)); !parents) return parents;
      }
      if (!::CreateDirectoryW(wide.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return windows::last_error();
      }
    } else if (code != ERROR_ALREADY_EXISTS) {
      return os_error(static_cast<int>(code));
    }
  }
  // Made now or already there, the entry is checked: a reparse point or a non-directory at the
  // path is an error.
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return windows::last_error();
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return link_refused(path);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return os_error(ERROR_DIRECTORY);
  return {};
}

Expected<bool> create_file_if_absent(const std::string& path, std::string_view content) {
  // CREATE_NEW fails on any existing entry, a dangling link included, and never follows one.
  FileHandle file = open_no_link(path, GENERIC_WRITE, CREATE_NEW);
  if (!file.valid()) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
    return os_error(static_cast<int>(code));
  }
  // A failed write leaves the partly written file and returns the error; false means only that an
  // entry already existed.
  if (Status written = windows::write_all(windows::handle_of(file), content); !written) return std::move(written).error();
  return true;
}

// The size comes from the same handle that was checked, so it belongs to the verified file.
Expected<detail::OpenFile> detail::open_store_file(const std::string& path) {
  FileHandle file = open_no_link(path, GENERIC_READ, OPEN_EXISTING);
  if (!file.valid()) return windows::last_error();
  if (Status regular = check_regular(windows::handle_of(file), path); !regular) return std::move(regular).error();
  auto size = size_of(windows::handle_of(file));
  if (!size) return std::move(size).error();
  return OpenFile{std::move(file), *size};
}

Expected<std::uint64_t> store_file_size(const std::string& path) {
  // Opened for attributes only; unlike check_regular, a reparse point here gets the not-regular
  // message, not link_refused.
  FileHandle file = open_no_link(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
  if (!file.valid()) return windows::last_error();
  auto info = attributes_of(windows::handle_of(file));
  if (!info) return std::move(info).error();
  if (info->FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY) ||
      ::GetFileType(windows::handle_of(file)) != FILE_TYPE_DISK) {
    return Error::format("{} is not a regular file", path);
  }
  return size_of(windows::handle_of(file));
}

// The file system keeps directory entries in its journal; there is nothing to flush by hand.
void sync_directory(const std::string& path) { (void)path; }

// failed_step is 0 for failures up to and during the writes and becomes 1 only once all content is
// written, so a caller can tell a failed flush from a failed write.
Status append_lines_to_store_file(const std::string& path, std::string_view content, int& failed_step) {
  failed_step = 0;
  // Append-only access: every write lands at the end, whoever else appends.
  FileHandle file = open_no_link(path, GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  if (!file.valid()) return windows::last_error();
  HANDLE raw = windows::handle_of(file);
  if (Status regular = check_regular(raw, path); !regular) return regular;
  auto size = size_of(raw);
  if (!size) return std::move(size).error();
  // The last byte is read at offset size - 1, split into the low and high halves of OVERLAPPED;
  // e.g. a 10-byte file reads offset 9.
  if (*size > 0) {
    char last = '\n';
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((*size - 1) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>((*size - 1) >> 32);
    DWORD got = 0;
    if (!::ReadFile(raw, &last, 1, &got, &at)) return windows::last_error();
    // A missing final newline is added first so the new content starts on its own line.
    if (got == 1 && last != '\n') {
      if (Status ended = windows::write_all(raw, "\n"); !ended) return ended;
    }
  }
  if (Status written = windows::write_all(raw, content); !written) return written;
  failed_step = 1;
  // Flushing makes the appended lines durable before success is reported.
  if (!::FlushFileBuffers(raw)) return windows::last_error();
  return {};
}

Expected<FileHandle> detail::open_lock_file(const std::string& path, LockFileMissing missing) {
  // made creates the lock file when missing; otherwise a missing file is an error.
  const DWORD disposition = missing == LockFileMissing::made ? OPEN_ALWAYS : OPEN_EXISTING;
  FileHandle file = open_no_link(path, GENERIC_READ | GENERIC_WRITE, disposition);
  if (!file.valid()) return windows::last_error();
  if (Status regular = check_regular(windows::handle_of(file), path); !regular) return std::move(regular).error();
  return file;
}

Expected<StoreLockFile::Attempt> StoreLockFile::try_lock() {
  // A lock belongs to its handle, so two opens in one process exclude each other as two
  // processes do.
  OVERLAPPED whole{};
  // Offset 0 with MAXDWORD low and high lengths covers the whole 64-bit range whatever the file
  // size; FAIL_IMMEDIATELY makes contention return ERROR_LOCK_VIOLATION instead of waiting.
  if (::LockFileEx(windows::handle_of(file_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole)) {
    return Attempt::taken;
  }
  if (::GetLastError() == ERROR_LOCK_VIOLATION) return Attempt::busy;
  return windows::last_error();
}

// Once the handle is closed a further call does nothing; otherwise the same whole range is
// unlocked before the close.
void StoreLockFile::release() {
  if (!file_.valid()) return;
  OVERLAPPED whole{};
  (void)::UnlockFileEx(windows::handle_of(file_), 0, MAXDWORD, MAXDWORD, &whole);
  (void)file_.close();
}

}  // namespace ravlet::platform
