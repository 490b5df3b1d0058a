// The Windows steps of whole-file rewrites and numbered moves.
#include "platform/os_error.h"
#include "platform/system_parts.h"
#include "platform/windows/win.h"

namespace ravlet::platform::detail {

namespace {

// What a rename would otherwise lose; the archive bit is the new file's own.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The attributes of a plain file at `path`, nothing for a directory, a link or no entry at all.
std::optional<DWORD> plain_file_attributes(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  return attributes;
}

// Clears the read-only attribute of a plain file; its old attributes when it was set.
std::optional<DWORD> clear_read_only(const std::wstring& path) {
  const std::optional<DWORD> attributes = plain_file_attributes(path);
  if (!attributes || !(*attributes & FILE_ATTRIBUTE_READONLY)) return std::nullopt;
  const DWORD rest = *attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!::SetFileAttributesW(path.c_str(), rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL)) return std::nullopt;
  return attributes;
}

}  // namespace

std::optional<KeptAttributes> attributes_to_keep(const std::string& target) {
  const std::optional<DWORD> attributes = plain_file_attributes(windows::api_path(target));
  if (!attributes) return std::nullopt;
  return KeptAttributes{.mode = static_cast<std::uint32_t>(*attributes & kKeptAttributes)};
}

void keep_attributes(const FileHandle& file, const KeptAttributes& kept) {
  const std::uint32_t mode = kept.mode;
  if (mode == 0) return;
  // Zero times are left as they are. A handle open for writing keeps writing when the file turns
  // read-only.
  FILE_BASIC_INFO info{};
  info.FileAttributes = static_cast<DWORD>(mode) | FILE_ATTRIBUTE_ARCHIVE;
  (void)::SetFileInformationByHandle(windows::handle_of(file), FileBasicInfo, &info, sizeof info);
}

Expected<std::optional<FileHandle>> create_new_file(const std::string& path, bool private_to_owner) {
  // The folder's access rules are the new file's; no mode makes it more open meanwhile.
  (void)private_to_owner;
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
  const std::wstring source = windows::api_path(from);
  const std::wstring target = windows::api_path(to);
  // A rename replaces the directory entry: a link at `to` goes, its target stays as it was.
  auto move = [&] {
    return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  };
  if (move()) return {};
  DWORD code = ::GetLastError();
  // A read-only file refuses to be replaced; the new file carries the attribute on.
  if (code != ERROR_ACCESS_DENIED) return os_error(static_cast<int>(code));
  const std::optional<DWORD> old_attributes = clear_read_only(target);
  if (!old_attributes) return os_error(static_cast<int>(code));
  if (move()) return {};
  code = ::GetLastError();
  (void)::SetFileAttributesW(target.c_str(), *old_attributes);
  return os_error(static_cast<int>(code));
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

void remove_file(const std::string& path) {
  const std::wstring wide = windows::api_path(path);
  if (::DeleteFileW(wide.c_str()) || ::GetLastError() != ERROR_ACCESS_DENIED) return;
  // A temporary file that took on a read-only attribute.
  if (clear_read_only(wide)) (void)::DeleteFileW(wide.c_str());
}

bool remove_empty_directory(const std::string& path) {
  const std::wstring wide = windows::api_path(path);
  if (::RemoveDirectoryW(wide.c_str())) return true;
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace ravlet::platform::detail
