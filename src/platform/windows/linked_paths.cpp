// The Windows look at links on the way to a file: symbolic links and junctions, the reparse
// points that name another path.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/system_parts.h"
#include "platform/windows/win.h"

#include <winioctl.h>

namespace ravlet::platform::detail {
namespace {

// The reparse data of a symbolic link or a junction, as the file system hands it out; the
// headers of the cross compiler leave it to the driver kit.
struct LinkReparseData {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
  // Symbolic links only (whether the target is relative); the names follow it.
  ULONG flags;
};

std::wstring name_at(const BYTE* names, std::size_t end, WORD offset, WORD length) {
  if (static_cast<std::size_t>(offset) + length > end) return {};
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), names + offset, name.size() * sizeof(wchar_t));
  return name;
}

// "\??\C:\x" names C:\x in the system's object space; "\??\UNC\server\share" a share.
std::wstring without_object_prefix(std::wstring name) {
  if (name.rfind(L"\\??\\UNC\\", 0) == 0) return L"\\\\" + name.substr(8);
  if (name.rfind(L"\\??\\", 0) == 0) return name.substr(4);
  return name;
}

}  // namespace

LinkEntry link_entry_at(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(windows::api_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LinkEntry::absent;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return LinkEntry::other;
  // Reparse points that only change how a file is stored (compression, cloud placeholders) are
  // no links; the tag says which kind this is.
  FileHandle file = windows::open_for_metadata(path, false);
  if (!file.valid()) return LinkEntry::link;
  auto type = windows::type_of_open_file(windows::handle_of(file), true);
  return !type || *type == FileType::symlink ? LinkEntry::link : LinkEntry::other;
}

Expected<std::string> read_link(const std::string& path) {
  FileHandle file = windows::own(::CreateFileW(windows::api_path(path).c_str(), 0,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
  if (!file.valid()) return windows::last_error();
  std::vector<BYTE> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(windows::handle_of(file), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &got, nullptr)) {
    return windows::last_error();
  }
  LinkReparseData head{};
  const std::size_t fixed = offsetof(LinkReparseData, flags);
  if (got < fixed) return Error::format("{}: the link's data is cut short", path);
  std::memcpy(&head, buffer.data(), std::min<std::size_t>(got, sizeof head));
  std::size_t names_at = 0;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    names_at = sizeof head;
  } else if (head.tag == IO_REPARSE_TAG_MOUNT_POINT) {
    names_at = fixed;
    head.flags = 0;
  } else {
    return Error::format("{}: not a symbolic link or junction", path);
  }
  if (got < names_at) return Error::format("{}: the link's data is cut short", path);
  const BYTE* names = buffer.data() + names_at;
  const std::size_t end = got - names_at;
  // The printed name is the one the user wrote; the substitute name is what the system follows.
  std::wstring target = name_at(names, end, head.print_offset, head.print_length);
  if (target.empty()) target = without_object_prefix(name_at(names, end, head.substitute_offset, head.substitute_length));
  if (target.empty()) return Error::format("{}: the link names no target", path);
  return windows::narrow(target);
}

}  // namespace ravlet::platform::detail
