#include "platform/stdout_line.h"

#include <string>
#include <vector>

#include "platform/console.h"

namespace ravlet {

Status print_stdout_line(std::string_view text) {
  // One buffer, so the text and its line break go out under one hold of the stdout lock.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  Status written = platform::write_stdout(line);
  if (!written && written.error().is_broken_pipe()) return {};
  return written;
}

Status print_stdout_line(std::span<const std::string> pieces) {
  std::vector<std::string_view> parts(pieces.begin(), pieces.end());
  parts.emplace_back("\n");
  Status written = platform::write_stdout(parts);
  if (!written && written.error().is_broken_pipe()) return {};
  return written;
}

}  // namespace ravlet
