#include "platform/path_status.h"

#include "platform/windows/win.h"

namespace ravlet::platform {

bool path_exists(const std::string& path) { return windows::open_for_metadata(path, true).valid(); }

std::optional<std::uint64_t> modified_unix_seconds(const std::string& path) {
  FileHandle file = windows::open_for_metadata(path, true);
  FILE_BASIC_INFO info{};
  if (!file.valid() || !::GetFileInformationByHandleEx(windows::handle_of(file), FileBasicInfo, &info, sizeof info)) {
    return std::nullopt;
  }
  FILETIME written{static_cast<DWORD>(info.LastWriteTime.LowPart), static_cast<DWORD>(info.LastWriteTime.HighPart)};
  std::uint64_t seconds = 0;
  if (!windows::unix_seconds_of(written, seconds)) return std::nullopt;
  return seconds;
}

}  // namespace ravlet::platform
