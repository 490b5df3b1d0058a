/*
 * Windows helpers: UTF-8 and UTF-16 conversion, path resolution and prefixing for wide Windows
 * calls, full writes and reads on handles, error and file-type lookup, and FILETIME conversion.
 * full_path resolves a path against the current directory or a drive's directory, removing . and
 * .. by text; api_path adds the extended prefix that lifts the path length limit, and process_path
 * takes it off again for short paths given to programs.
 */
#include "platform/windows/win.h"

#include <algorithm>
#include <vector>

#include "platform/os_error.h"

namespace ravlet::platform {

namespace windows {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // A first call with no buffer returns the needed count; the second fills a buffer of that size.
  int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
  return bytes;
}

namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

std::size_t separator_at_or_after(std::wstring_view path, std::size_t from) {
  while (from < path.size() && !is_separator(path[from])) ++from;
  return from;
}

std::wstring current_directory_wide() {
  std::wstring buffer(::GetCurrentDirectoryW(0, nullptr), L'\0');
  buffer.resize(::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
  return buffer;
}

// The current directory of one drive, which "C:name" is relative to.
std::wstring drive_directory(std::wstring_view drive) {
  const std::wstring name(drive);
  std::wstring buffer(::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
  buffer.resize(::GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr));
  return buffer.empty() ? name + L"\\" : buffer;
}

// The length of the root of an absolute drive-letter ("C:") or network ("\\server\share") path,
// without the separator after it; 0 for any other path.
std::size_t absolute_root_length(std::wstring_view path) {
  // For "C:\x" the root is the 2 characters "C:", not counting the separator.
  if (path.size() >= 3 && path[1] == L':' && is_separator(path[2])) return 2;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // The root of a network path ends at the share name; e.g. "\\srv\data\x" finds 5 after "srv",
    // then 10 after "data", giving 10, and min caps it at the size for "\\srv".
    return std::min(path.size(), separator_at_or_after(path, separator_at_or_after(path, 2) + 1));
  }
  return 0;
}

// Rebuilds the path after root name by name, dropping empty and "." names and backing up one for
// ".."; e.g. "C:/a/./b/../c" with root 2 gives "C:\a\c".
std::wstring resolved(std::wstring_view path, std::size_t root) {
  std::wstring full(path.substr(0, root));
  for (wchar_t& c : full) {
    if (c == L'/') c = L'\\';
  }
  std::size_t at = root;
  while (at < path.size()) {
    const std::size_t end = separator_at_or_after(path, at);
    const std::wstring_view name = path.substr(at, end - at);
    at = end + 1;
    if (name.empty() || name == L".") continue;
    if (name == L"..") {
      // Every added name follows a backslash, so rfind lands past root; ".." at the root is
      // dropped.
      if (full.size() > root) full.resize(full.rfind(L'\\'));
      continue;
    }
    full += L'\\';
    full += name;
  }
  // A bare root gets its backslash, so "C:" becomes "C:\".
  if (full.size() == root) full += L'\\';
  return full;
}

std::wstring full_path_of(std::wstring_view path) {
  // Extended and device paths are passed through unchanged.
  if (path.empty() || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return std::wstring(path);
  if (const std::size_t root = absolute_root_length(path); root > 0) return resolved(path, root);
  // "C:name" is relative to drive C's own directory; e.g. "C:foo" with that directory at "C:\work"
  // gives "C:\work\foo".
  if (path.size() >= 2 && path[1] == L':') {
    return full_path_of(drive_directory(path.substr(0, 2)) + L"\\" + std::wstring(path.substr(2)));
  }
  std::wstring base = current_directory_wide();
  // A current directory of an unusual form is taken as it stands.
  const std::size_t base_root = absolute_root_length(base);
  if (base_root == 0) return base + L"\\" + std::wstring(path);
  // A path starting with a separator is relative to the current root; e.g. "\x" with current
  // directory "C:\work" gives "C:\x".
  if (is_separator(path.front())) base.resize(base_root);
  return resolved(base + L"\\" + std::wstring(path), base_root);
}

}  // namespace

std::wstring full_path(std::string_view path) { return full_path_of(widen(path)); }

// Network paths become "\\?\UNC\server\share...", others "\\?\C:\..."; the prefix also stops the
// wide calls resolving . and .., which full_path has already done.
std::wstring api_path(std::string_view path) {
  std::wstring full = full_path(path);
  if (full.empty() || full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring process_path(std::string_view path) {
  std::wstring wide = widen(path);
  // Programs are limited a little below 260 characters; leave room for what they add.
  constexpr std::size_t kShortEnough = 240;
  // At 240 or more wide characters the extended form is kept.
  if (wide.size() >= kShortEnough) return api_path(path);
  // Shorter paths lose the prefix: "\\?\UNC\srv\x" becomes "\\srv\x" and "\\?\C:\x" becomes
  // "C:\x"; other prefixed forms stay.
  if (wide.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + wide.substr(8);
  if (wide.starts_with(L"\\\\?\\") && wide.size() >= 6 && wide[5] == L':') return wide.substr(4);
  return wide;
}

// Unlike absolute_root_length this includes the trailing separator; e.g. "\\srv\share\x" gives 12,
// "C:\x" gives 3, "C:x" gives 2, "\x" gives 1.
std::size_t root_length(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // The end of the component that starts at `from`, past its separator when there is one.
  auto past_component = [&](std::size_t from) {
    std::size_t at = from;
    while (at < path.size() && !separator(path[at])) ++at;
    return at < path.size() ? at + 1 : at;
  };
  if (path.starts_with("\\\\?\\UNC\\")) return past_component(past_component(8));
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) return past_component(4);
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return past_component(past_component(2));
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && separator(path[2]) ? 3 : 2;
  if (!path.empty() && separator(path[0])) return 1;
  return 0;
}

Status write_all(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    DWORD written = 0;
    // Chunks of at most 2^30 bytes fit a DWORD; a write of zero bytes is an error so the loop
    // cannot spin forever.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) return last_error();
    if (written == 0) return Error("write accepted no bytes");
    content.remove_prefix(written);
  }
  return {};
}

Expected<std::size_t> read_some(HANDLE file, char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (::ReadFile(file, buffer, chunk, &got, nullptr)) return static_cast<std::size_t>(got);
  // A broken pipe means the writer closed, reported as end of input, 0 bytes.
  if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return last_error();
}

Error last_error() { return os_error(static_cast<int>(::GetLastError())); }

// Besides symbolic links and junctions, any name-surrogate tag counts as a link.
bool is_link_tag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT || IsReparseTagNameSurrogate(tag); }

Expected<FileType> type_of_open_file(HANDLE file, bool opened_link_itself) {
  switch (::GetFileType(file)) {
    case FILE_TYPE_CHAR: return FileType::character_device;
    case FILE_TYPE_PIPE: return FileType::fifo;
    case FILE_TYPE_DISK: break;
    default: return FileType::unknown;
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) return last_error();
  // Only an open of the link itself reports a link; a followed open reports its target's type.
  if (opened_link_itself && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(info.ReparseTag)) {
    return FileType::symlink;
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileType::directory;
  return FileType::regular;
}

FileHandle open_for_metadata(const std::string& path, bool follow_links) {
  // FILE_FLAG_BACKUP_SEMANTICS lets this open directories as well as files.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return own(::CreateFileW(api_path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                           nullptr));
}

// FILETIME counts 100-nanosecond ticks since 1601; e.g. 116444736000000000 ticks gives 0, and
// earlier times return false with seconds untouched.
bool unix_seconds_of(const FILETIME& time, std::uint64_t& seconds) {
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600;
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  if (ticks / kTicksPerSecond < kSecondsFrom1601To1970) return false;
  seconds = ticks / kTicksPerSecond - kSecondsFrom1601To1970;
  return true;
}

}  // namespace windows
}  // namespace ravlet::platform
