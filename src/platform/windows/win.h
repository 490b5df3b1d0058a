#pragma once
// Shared by the Windows side of the platform layer. Not for use outside it. Texts cross into
// the system as UTF-16 here and come back as UTF-8; nothing else in the program sees UTF-16.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dir.h"
#include "platform/file_handle.h"
#include "util/error.h"

namespace ravlet::platform::windows {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

// The absolute form of `path`: "." and ".." resolved lexically, "\" between the names, which stay
// exactly as written (the system's own resolution would drop a name's trailing dots and spaces).
// A verbatim or device path ("\\?\...", "\\.\...") is returned as it is, an empty one empty.
std::wstring full_path(std::string_view path);

// The path as the wide-character file functions take it: the verbatim "\\?\" form of
// `full_path`, so that every name reaches the system exactly as listed ("pkg." beside "pkg", "nul"
// a file like any other) and long paths need nothing more.
std::wstring api_path(std::string_view path);

// A path as a child process is started from or in: the drive-letter or network form, which the
// programs started understand, unless it is too long for them.
std::wstring process_path(std::string_view path);

// The length of the root at the start of `path`: "C:" or "C:\", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\", a lone leading separator; 0 for a relative path.
std::size_t root_length(std::string_view path);

// Writes all of `content` to an open file or pipe.
Status write_all(HANDLE file, std::string_view content);

// Reads up to `size` bytes from an open file, pipe or console; 0 at the end, and where a pipe's
// writer went away.
Expected<std::size_t> read_some(HANDLE file, char* buffer, std::size_t size);

// Whether standard input's console gave characters that no read has taken yet.
bool console_input_pending();

// The error of the calling thread's last failed system call.
Error last_error();

inline HANDLE handle_of(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.get()); }
// Takes ownership; a null or invalid handle gives an empty FileHandle.
inline FileHandle own(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FileHandle();
  return FileHandle(reinterpret_cast<FileHandle::Native>(handle));
}

// The type of an open file: a disk file or directory by its attributes (a reparse point that
// names another path counts as a symbolic link when `opened_link_itself`), a character device
// or a pipe by the handle's type.
Expected<FileType> type_of_open_file(HANDLE file, bool opened_link_itself);

// Opens `path` to read its metadata only: directories too, the link itself when
// `follow_links` is off.
FileHandle open_for_metadata(const std::string& path, bool follow_links);

// Whether a reparse point of this tag stands for another path (a symbolic link or a junction),
// as opposed to one that only changes how the file is stored.
bool is_link_tag(DWORD tag);

// 100-nanosecond ticks since 1601 to whole UNIX seconds; nothing before 1970.
bool unix_seconds_of(const FILETIME& time, std::uint64_t& seconds);

}  // namespace ravlet::platform::windows
