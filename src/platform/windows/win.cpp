#include "platform/windows/win.h"

#include <algorithm>
#include <vector>

#include "platform/os_error.h"

namespace ravlet::platform {

namespace windows {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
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

std::wstring api_path(std::string_view path) {
  std::wstring wide = widen(path);
  // Directories are limited a little below 260 characters; leave room for a name inside.
  constexpr std::size_t kShortEnough = 240;
  if (wide.size() < kShortEnough || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(size);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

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
  if (::GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return last_error();
}

Error last_error() { return os_error(static_cast<int>(::GetLastError())); }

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
  if (opened_link_itself && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(info.ReparseTag)) {
    return FileType::symlink;
  }
  if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileType::directory;
  return FileType::regular;
}

FileHandle open_for_metadata(const std::string& path, bool follow_links) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return own(::CreateFileW(api_path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                           nullptr));
}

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
