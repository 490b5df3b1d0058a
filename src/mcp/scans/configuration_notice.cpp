#include "mcp/scans/configuration_notice.h"

#include "findings/diagnostic.h"
#include "platform/console.h"
#include "scan_context/scan_context.h"
#include "tolvin/triage_suppression.h"

namespace ravlet::mcp {

std::optional<std::string> tell_configuration_notices(const ScanContext& context) {
  const RootConfig& config = context.config();
  std::optional<std::string> lines = format_diagnostic_lines(hiding_notices(context, nullptr));
  if (!config.set_aside() || !lines) return lines;
  platform::write_stderr(*lines + "\n");
  config.hiding_notices_shown();
  return lines;
}

std::optional<std::string> configuration_notices(const ScanContext& context, const AnalysisReport& report) {
  return format_diagnostic_lines(hiding_notices(context, &report));
}

}  // namespace ravlet::mcp
