#pragma once
// Directory listings, file metadata and reads that refuse anything but regular files.
// Paths are texts in the platform's spelling (util/path_components.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_handle.h"
#include "platform/input_limit.h"
#include "util/error.h"

namespace ravlet::platform {

enum class FileType : std::uint8_t {
  regular,
  directory,
  symlink,
  fifo,
  character_device,
  block_device,
  socket,
  unknown,  // the listing could not tell and the metadata read failed
};

// A short human name, e.g. "named pipe" for a FIFO.
std::string_view file_type_description(FileType type);

struct DirectoryEntry {
  std::string name;
  FileType type = FileType::unknown;  // of the entry itself; links are not followed
};

// Every entry of a directory except "." and "..", in no particular order.
Expected<std::vector<DirectoryEntry>> list_directory(const std::string& path);

// The type of `path`; `follow_links` decides whether a final symbolic link is resolved.
Expected<FileType> file_type(const std::string& path, bool follow_links);

// The absolute form of `path` with "." and ".." resolved lexically (links are not resolved), in
// the platform's spelling, without a trailing separator except for a file-system root. On Windows
// a verbatim path is taken as it stands.
Expected<std::string> absolute_path(const std::string& path);

// Reads a regular file piece by piece. Opening anything else (a named pipe, a device, a
// directory) fails without blocking, so a hostile tree cannot stall a reader.
class RegularFileReader {
 public:
  static Expected<RegularFileReader> open(const std::string& path);

  // Fills up to `size` bytes; 0 means the end of the file.
  Expected<std::size_t> read(char* buffer, std::size_t size);

 private:
  explicit RegularFileReader(FileHandle file) : file_(std::move(file)) {}
  FileHandle file_;
};

// The whole content of a regular file, up to `limit` bytes (see input_limit.h); anything else
// fails as `RegularFileReader::open` does. Every file of a scanned tree is read through here.
Expected<std::string> read_regular_file(const std::string& path, std::size_t limit = kInputLimitBytes);

// The type of file that `RegularFileReader::open` refused, read back from its error; nothing
// for any other error.
std::optional<FileType> refused_file_type(const Error& error);

// "not a regular file (named pipe); skipped": what the scan reports for a file it will not read.
std::string skipped_file_message(FileType type);

}  // namespace ravlet::platform
