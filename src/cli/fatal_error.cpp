#include "cli/fatal_error.h"

#include <fmt/core.h>

#include "util/utf8_text.h"

namespace ravlet::cli {
namespace {

// Continuation lines of a multi-line cause line up under its first line.
std::string indent_continuations(std::string_view text, std::string_view indent) {
  std::string result;
  for (char c : text) {
    result.push_back(c);
    if (c == '\n') result += indent;
  }
  return result;
}

}  // namespace

// Paths in errors keep their bytes; on the terminal a byte that is not UTF-8 shows as U+FFFD.
std::string format_fatal_error(const Error& error) {
  std::string report = fmt::format("Error: {}\n", decode_utf8_lossy(error.message()));
  std::vector<std::string> causes = error.causes();
  for (std::string& cause : causes) cause = decode_utf8_lossy(cause);
  if (causes.empty()) return report;
  report += "\nCaused by:\n";
  if (causes.size() == 1) {
    report += fmt::format("    {}\n", indent_continuations(causes.front(), "    "));
    return report;
  }
  const std::string indent(7, ' ');
  for (std::size_t i = 0; i < causes.size(); ++i) {
    report += fmt::format("{:>5}: {}\n", i, indent_continuations(causes[i], indent));
  }
  return report;
}

}  // namespace ravlet::cli
