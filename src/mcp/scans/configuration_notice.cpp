#include "mcp/scans/configuration_notice.h"

#include "platform/console.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {

std::optional<std::string> tell_configuration_notices(const ScanContext& context) {
  const RootConfig& config = context.config();
  std::optional<std::string> lines = configuration_notice_lines(config.hiding_notices());
  if (!config.set_aside() || !lines) return lines;
  platform::write_stderr(*lines + "\n");
  config.diagnostics_shown();
  return lines;
}

std::optional<std::string> configuration_notice_lines(const std::vector<Diagnostic>& notices) {
  if (notices.empty()) return std::nullopt;
  std::string lines;
  for (const Diagnostic& notice : notices) {
    if (!lines.empty()) lines += '\n';
    lines += format_diagnostic_line(notice);
  }
  return lines;
}

}  // namespace ravlet::mcp
