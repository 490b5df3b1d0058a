// The Windows steps of whole-file rewrites and numbered moves.
#include "platform/system_parts.h"
#include "platform/windows/win.h"

namespace ravlet::platform::detail {

Expected<std::optional<FileHandle>> create_new_file(const std::string& path) {
  // CREATE_NEW fails on any entry of that name, a dangling link included, and never follows one.
  FileHandle file = windows::own(::CreateFileW(windows::api_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.valid()) return std::optional<FileHandle>(std::move(file));
  const DWORD code = ::GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return std::optional<FileHandle>();
  return windows::last_error();
}

Status write_file(const FileHandle& file, std::string_view content) {
  return windows::write_all(windows::handle_of(file), content);
}

Status sync_file(const FileHandle& file) {
  if (!::FlushFileBuffers(windows::handle_of(file))) return windows::last_error();
  return {};
}

Status rename_over(const std::string& from, const std::string& to) {
  // A rename replaces the directory entry: a link at `to` goes, its target stays as it was.
  if (!::MoveFileExW(windows::api_path(from).c_str(), windows::api_path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return windows::last_error();
  }
  return {};
}

Expected<bool> rename_if_free(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the check and the rename are one step.
  if (::MoveFileExW(windows::api_path(from).c_str(), windows::api_path(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return windows::last_error();
}

void remove_file(const std::string& path) { (void)::DeleteFileW(windows::api_path(path).c_str()); }

}  // namespace ravlet::platform::detail
