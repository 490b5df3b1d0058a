/*
 * Windows file-system helpers, each a single system call or a short loop of them, with every path
 * passed through windows::api_path. Sizes come from attribute data or an open handle and fall back
 * to 0 on failure. Temporary directories are made in the folder GetTempPathW reports, under random
 * names retried on collision. create_directories walks a path from its root and creates each
 * missing level.
 */
#include "platform/fs.h"

#include <algorithm>
#include <random>
#include <string>

#include <fmt/format.h>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/system_parts.h"
#include "platform/windows/win.h"

namespace ravlet::platform {
std::uint64_t file_size_hint(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Only a hint: any failure, a missing file included, gives 0.
  if (!::GetFileAttributesExW(windows::api_path(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Expected<detail::OpenFile> detail::open_file(const std::string& path) {
  FileHandle file = windows::own(::CreateFileW(windows::api_path(path).c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return windows::last_error();
  LARGE_INTEGER size{};
  // Pipes, consoles and other non-disk handles get size 0, as does a failed or negative size
  // query.
  if (::GetFileType(windows::handle_of(file)) != FILE_TYPE_DISK || !::GetFileSizeEx(windows::handle_of(file), &size) ||
      size.QuadPart < 0) {
    size.QuadPart = 0;
  }
  return OpenFile{std::move(file), static_cast<std::uint64_t>(size.QuadPart)};
}

Expected<std::string> detail::temporary_folder() {
  wchar_t folder[MAX_PATH + 1] = {};
  DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  // A length above MAX_PATH is the buffer size the call would need, so a folder that did not fit
  // is refused.
  if (length == 0 || length > MAX_PATH) return windows::last_error();
  // Named as a folder: without the separator it ends in.
  if (length > 3 && (folder[length - 1] == L'\\' || folder[length - 1] == L'/')) --length;
  return windows::narrow(std::wstring(folder, length));
}

Expected<std::string> detail::make_private_directory(const std::string& folder, std::string_view prefix) {
  // The user's temporary folder is the user's alone; a name taken already is tried again.
  std::random_device random;
  // Names are the prefix, then two random numbers joined by '-': prefix "scan-" gives
  // "scan-123-456". After 100 collisions the call gives up with ERROR_ALREADY_EXISTS.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = join_path(folder, fmt::format("{}{}-{}", prefix, random(), random()));
    if (::CreateDirectoryW(windows::api_path(name).c_str(), nullptr)) return name;
    // Any failure other than a name collision ends the attempts at once.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return windows::last_error();
  }
  return os_error(ERROR_ALREADY_EXISTS);
}

bool detail::is_private_directory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(windows::api_path(path).c_str());
  // Accepts only an existing directory that is no reparse point, so a junction or symbolic link to
  // a folder elsewhere is refused.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

Status create_directories(const std::string& path) {
  // Each ancestor below the root in turn, from the top; existing ones are fine.
  std::size_t at = windows::root_length(path);
  while (at < path.size()) {
    std::size_t next = path.find_first_of("/\\", at);
    if (next == std::string::npos) next = path.size();
    // Empty components from doubled separators, as in "a\\b", are skipped.
    if (next > at) {
      const std::wstring prefix = windows::api_path(std::string_view(path).substr(0, next));
      if (!::CreateDirectoryW(prefix.c_str(), nullptr)) {
        DWORD code = ::GetLastError();
        // Access denied is not final, just as an existing name is not: the attributes decide,
        // accepting a directory and refusing anything else with ERROR_ALREADY_EXISTS.
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED) return windows::last_error();
        DWORD attributes = ::GetFileAttributesW(prefix.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return windows::last_error();
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return os_error(ERROR_ALREADY_EXISTS);
      }
    }
    // Steps past the separator; after the last component this passes the end and stops the loop.
    at = next + 1;
  }
  return {};
}

}  // namespace ravlet::platform
