#include "platform/paths.h"

#include "platform/os_error.h"
#include "platform/windows/win.h"
#include "util/path_components.h"

namespace ravlet::platform {

bool is_absolute_path(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && is_path_separator(path[2])) return true;
  return path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1]);
}

// The drive-letter form "C:\..." (or "\\server\share\..." for a network path), not the "\\?\"
// form the system reports: the configuration hash and every path comparison treat "/" and "\"
// alike and skip "." components only outside the "\\?\" form, so a root joined with a
// "/"-separated relative path hashes and compares the same however it was reached. Long paths
// still work: each file call adds the prefix back where it is needed.
Expected<std::string> canonical_path(std::string_view path) {
  FileHandle file = windows::open_for_metadata(std::string(path), true);
  if (!file.valid()) return windows::last_error();
  std::wstring final_path(512, L'\0');
  for (;;) {
    DWORD size = ::GetFinalPathNameByHandleW(windows::handle_of(file), final_path.data(),
                                             static_cast<DWORD>(final_path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size == 0) return windows::last_error();
    if (size < final_path.size()) {
      final_path.resize(size);
      break;
    }
    final_path.resize(size + 1);
  }
  std::wstring_view text = final_path;
  if (text.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + windows::narrow(text.substr(8));
  if (text.starts_with(L"\\\\?\\") && text.size() >= 6 && text[5] == L':') return windows::narrow(text.substr(4));
  return windows::narrow(text);
}

namespace {

// Each name of the lexically absolute path looked up in its folder's listing; a link keeps its
// own name.
Expected<std::string> listed_path(std::string_view path) {
  // Lexically absolute first, as the system itself resolves "." and ".." and a drive's own current
  // folder; the names stay as typed until each is looked up in its folder.
  std::wstring full = windows::full_path(path);
  if (full.starts_with(L"\\\\?\\UNC\\")) {
    full = L"\\\\" + full.substr(8);
  } else if (full.starts_with(L"\\\\?\\") && full.size() >= 6 && full[5] == L':') {
    full = full.substr(4);
  }
  const std::string text = windows::narrow(full);
  const std::size_t root = windows::root_length(text);
  std::string stored = text.substr(0, root);
  if (stored.size() >= 2 && stored[1] == ':' && stored[0] >= 'a' && stored[0] <= 'z') stored[0] -= 'a' - 'A';
  std::size_t at = root;
  while (at < text.size()) {
    std::size_t end = text.find('\\', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view name = std::string_view(text).substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    // A pattern would find some other entry.
    if (name.find_first_of("*?") != std::string_view::npos) return os_error(ERROR_INVALID_NAME);
    // The folder's listing has the entry under the name it was created with, however it was asked
    // for: another letter case or the short 8.3 form.
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileExW(windows::api_path(append_path(stored, name)).c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return windows::last_error();
    ::FindClose(search);
    stored = append_path(stored, windows::narrow(entry.cFileName));
  }
  return stored;
}

}  // namespace

Expected<std::string> stored_path(std::string_view path) {
  // Some file systems (network redirectors, virtual drives) cannot say where a handle leads.
  Expected<std::string> resolved = canonical_path(path);
  if (resolved) return resolved;
  return listed_path(path);
}

}  // namespace ravlet::platform
