/*
 * Windows side of FileHandle: closing, and reading and seeking through the raw handle it owns.
 */
#include "platform/file_handle.h"

#include "platform/system_parts.h"
#include "platform/windows/win.h"

namespace ravlet::platform {

Status FileHandle::close() {
  // An empty handle closes as a success.
  if (!valid()) return {};
  if (!::CloseHandle(reinterpret_cast<HANDLE>(release()))) return windows::last_error();
  return {};
}

Expected<std::size_t> detail::read_some(const FileHandle& file, char* buffer, std::size_t size) {
  return windows::read_some(windows::handle_of(file), buffer, size);
}

Status detail::seek_from_start(const FileHandle& file, std::uint64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  // The offset counts from the file's first byte; the new position is not reported back.
  if (!::SetFilePointerEx(windows::handle_of(file), distance, nullptr, FILE_BEGIN)) return windows::last_error();
  return {};
}

}  // namespace ravlet::platform
