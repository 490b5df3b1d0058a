#pragma once
// Files Git reads for its answers, read by us too, to tell later whether an answer kept from
// an earlier run still holds.

#include <optional>
#include <string>
#include <vector>

namespace ravlet {

// A file's content, or that there was none to read: either way what Git read.
struct FileContent {
  std::string path;
  std::optional<std::string> content;
  bool operator==(const FileContent&) const = default;
};

// What a file that is not a regular one (a device, a pipe) counts as: an ignore file as
// absent; a configuration file, which Git would read whatever it is, as one that cannot be
// compared.
enum class OtherFiles { as_unread, not_comparable };

// Nothing when a file is there but cannot be read whole: a change to it could not be seen.
std::optional<FileContent> read_content(const std::string& path, OtherFiles others);
std::optional<std::vector<FileContent>> read_contents(const std::vector<std::string>& paths, OtherFiles others);

}  // namespace ravlet
