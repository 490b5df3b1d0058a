#include "platform/paths.h"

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

}  // namespace ravlet::platform
