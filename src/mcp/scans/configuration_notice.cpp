#include "mcp/scans/configuration_notice.h"

#include "findings/diagnostic.h"
#include "platform/console.h"
#include "scan_context/scan_context.h"

namespace ravlet::mcp {

std::optional<std::string> tell_set_aside_configuration(const ScanContext& context) {
  const RootConfig& config = context.config();
  if (!config.set_aside()) return std::nullopt;
  std::string lines;
  for (const Diagnostic& diagnostic : config.load.diagnostics) {
    if (!lines.empty()) lines += '\n';
    lines += format_diagnostic_line(diagnostic);
  }
  platform::write_stderr(lines + "\n");
  config.diagnostics_shown();
  return lines;
}

}  // namespace ravlet::mcp
