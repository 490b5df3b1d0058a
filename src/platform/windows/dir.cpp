/*
 * Lists a directory's entries, tells a path's file type, makes a path absolute and opens regular
 * files for reading on Windows. A listing builds a "\*" search pattern and walks FindFirstFileExW
 * and FindNextFileW, typing each entry from its find data without opening it. The other calls open
 * a handle through the windows helpers and ask that handle for its type. One helper strips
 * trailing separators, so search patterns and absolute paths share a single form.
 */
#include "platform/dir.h"

#include <algorithm>

#include "platform/os_error.h"
#include "platform/system_parts.h"
#include "platform/windows/win.h"

namespace ravlet::platform {
namespace {

// Types an entry from its listing alone: a reparse point counts as a symlink only when its tag is
// a link tag, and any other reparse point falls through to directory or regular.
FileType type_from_find_data(const WIN32_FIND_DATAW& data) {
  // For a reparse point the listing carries its tag in the first reserved word.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && windows::is_link_tag(data.dwReserved0)) {
    return FileType::symlink;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileType::directory;
  return FileType::regular;
}

// Drops trailing "/" or "\" but keeps a lone separator and a drive root: "C:\" (three bytes, ':'
// second) stays, while "C:\x\\" becomes "C:\x".
std::string without_trailing_separators(std::string text) {
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\') &&
         !(text.size() == 3 && text[1] == ':')) {
    text.pop_back();
  }
  return text;
}

}  // namespace

Expected<std::vector<DirectoryEntry>> list_directory(const std::string& path) {
  std::string pattern = without_trailing_separators(path);
  // Exactly one separator goes before the "*": "C:\dir/" is trimmed to "C:\dir" and becomes
  // "C:\dir\*", while "C:\" keeps its own and becomes "C:\*".
  if (pattern.empty() || (pattern.back() != '/' && pattern.back() != '\\')) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW data{};
  HANDLE search = ::FindFirstFileExW(windows::api_path(pattern).c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return windows::last_error();
  std::vector<DirectoryEntry> entries;
  // FindFirstFileExW already filled `data` with the first entry, so each pass handles the current
  // entry before asking for the next.
  for (;;) {
    std::wstring_view name(data.cFileName);
    if (name != L"." && name != L"..") entries.push_back(DirectoryEntry{windows::narrow(name), type_from_find_data(data)});
    if (!::FindNextFileW(search, &data)) {
      DWORD code = ::GetLastError();
      ::FindClose(search);
      // ERROR_NO_MORE_FILES is the normal end of the listing; any other failure discards the
      // entries gathered so far.
      if (code != ERROR_NO_MORE_FILES) return windows::last_error();
      break;
    }
  }
  return entries;
}

Expected<FileType> file_type(const std::string& path, bool follow_links) {
  FileHandle file = windows::open_for_metadata(path, follow_links);
  if (!file.valid()) return windows::last_error();
  return windows::type_of_open_file(windows::handle_of(file), !follow_links);
}

Expected<std::string> absolute_path(const std::string& path) {
  // An empty path is refused as an invalid name before full_path sees it.
  if (path.empty()) return os_error(ERROR_INVALID_NAME);
  return without_trailing_separators(windows::narrow(windows::full_path(path)));
}

Expected<RegularFileReader> RegularFileReader::open(const std::string& path) {
  // Opening a directory this way fails by itself; devices and pipes open and are refused before
  // a byte is read.
  FileHandle file = windows::own(::CreateFileW(windows::api_path(path).c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return windows::last_error();
  auto type = windows::type_of_open_file(windows::handle_of(file), false);
  if (!type) return std::move(type).error();
  // A directory that opens anyway gets the same access-denied error as one that does not.
  if (*type == FileType::directory) return os_error(ERROR_ACCESS_DENIED);
  // Devices, pipes and links are refused with an error naming their type, before any byte is read.
  if (*type != FileType::regular) return detail::not_regular_file(*type);
  return RegularFileReader(std::move(file));
}

}  // namespace ravlet::platform
