#include "cli/fatal_error.h"

#include <fmt/core.h>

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

std::string format_fatal_error(const Error& error) {
  std::string report = fmt::format("Error: {}\n", error.message());
  std::vector<std::string> causes = error.causes();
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
