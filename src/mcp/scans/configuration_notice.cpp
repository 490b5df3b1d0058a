/*
 * Turns the configuration's hiding notices into text: on standard error at a call's start, or as
 * lines for an answer.
 */
#include "mcp/scans/configuration_notice.h"

#include "findings/diagnostic.h"
#include "platform/console.h"
#include "scan_context/scan_context.h"
#include "tolvin/triage_suppression.h"

namespace ravlet::mcp {

void tell_configuration_set_aside(const ScanContext& context) {
  const RootConfig& config = context.config();
  if (!config.set_aside()) return;
  if (std::optional<std::string> lines = format_diagnostic_lines(hiding_notices(context, nullptr))) {
    platform::write_stderr(*lines + "\n");
  }
  // Marked shown even when no lines were written.
  config.hiding_notices_shown();
}

std::optional<std::string> configuration_notices(const ScanContext& context, const AnalysisReport* report) {
  return format_diagnostic_lines(hiding_notices(context, report));
}

}  // namespace ravlet::mcp
