#include "platform/fs.h"

#include <algorithm>

#include "platform/os_error.h"
#include "platform/windows/win.h"

namespace ravlet::platform {
std::uint64_t file_size_hint(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(windows::api_path(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Expected<std::string> read_file(const std::string& path, std::size_t limit) {
  FileHandle file = windows::own(::CreateFileW(windows::api_path(path).c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return windows::last_error();
  std::string content;
  LARGE_INTEGER size{};
  if (::GetFileType(windows::handle_of(file)) == FILE_TYPE_DISK && ::GetFileSizeEx(windows::handle_of(file), &size) &&
      size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) <= limit) {
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(windows::handle_of(file), buffer, sizeof buffer, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;
      return windows::last_error();
    }
    if (got == 0) break;
    if (got > limit - std::min(limit, content.size())) return input_too_large(limit);
    content.append(buffer, got);
  }
  return content;
}

Status create_directories(const std::string& path) {
  // Each ancestor below the root in turn, from the top; existing ones are fine.
  std::size_t at = windows::root_length(path);
  while (at < path.size()) {
    std::size_t next = path.find_first_of("/\\", at);
    if (next == std::string::npos) next = path.size();
    if (next > at) {
      const std::wstring prefix = windows::api_path(std::string_view(path).substr(0, next));
      if (!::CreateDirectoryW(prefix.c_str(), nullptr)) {
        DWORD code = ::GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED) return windows::last_error();
        DWORD attributes = ::GetFileAttributesW(prefix.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return windows::last_error();
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return os_error(ERROR_ALREADY_EXISTS);
      }
    }
    at = next + 1;
  }
  return {};
}

}  // namespace ravlet::platform
