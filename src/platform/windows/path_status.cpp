/*
 * Reads a path's existence, modification time and identity stamp through a handle from
 * windows::open_for_metadata. Any failure gives false or nothing rather than an error.
 */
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
  // The LARGE_INTEGER halves are repacked as a FILETIME for the shared conversion; a time with no
  // Unix seconds gives nothing.
  FILETIME written{static_cast<DWORD>(info.LastWriteTime.LowPart), static_cast<DWORD>(info.LastWriteTime.HighPart)};
  std::uint64_t seconds = 0;
  if (!windows::unix_seconds_of(written, seconds)) return std::nullopt;
  return seconds;
}

std::optional<EntryStamp> entry_stamp(const std::string& path, bool follow_links) {
  FileHandle file = windows::open_for_metadata(path, follow_links);
  FILE_BASIC_INFO basic{};
  BY_HANDLE_FILE_INFORMATION identity{};
  if (!file.valid() ||
      !::GetFileInformationByHandleEx(windows::handle_of(file), FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandle(windows::handle_of(file), &identity)) {
    return std::nullopt;
  }
  // 100-nanosecond ticks since 1601; only equality and order matter to callers, but the
  // settling rule compares them with the Unix clock.
  constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
  // Subtracts the 1601-to-1970 offset and multiplies by 100: a LastWriteTime of 116444736000000000
  // + 10000000 gives 1000000000 ns, one second after the epoch.
  auto to_unix_ns = [](LARGE_INTEGER ticks) { return (ticks.QuadPart - kTicksFrom1601To1970) * 100; };
  EntryStamp stamp;
  stamp.modified_ns = to_unix_ns(basic.LastWriteTime);
  stamp.changed_ns = to_unix_ns(basic.ChangeTime);
  // The volume serial together with the 64-bit file index identifies the file; the index and the
  // size are each built from two 32-bit halves.
  stamp.device = identity.dwVolumeSerialNumber;
  stamp.identity = (static_cast<std::uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
  stamp.size = (static_cast<std::uint64_t>(identity.nFileSizeHigh) << 32) | identity.nFileSizeLow;
  stamp.directory = (identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return stamp;
}

}  // namespace ravlet::platform
