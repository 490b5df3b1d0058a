#include "platform/process_args.h"

#include "platform/fs.h"

namespace ravlet::platform {

std::vector<std::string> process_arguments() {
  // The kernel keeps the words NUL-separated, exactly as passed to exec.
  Expected<std::string> raw = read_file("/proc/self/cmdline");
  std::vector<std::string> words;
  if (!raw) return words;
  std::string_view rest = *raw;
  while (!rest.empty()) {
    std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) end = rest.size();
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == rest.size() ? end : end + 1);
  }
  return words;
}

}  // namespace ravlet::platform
