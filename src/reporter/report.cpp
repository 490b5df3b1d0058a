#include "reporter/report.h"

#include "platform/console.h"

namespace ravlet {

std::string_view scan_mode_name(ScanMode mode) { return mode == ScanMode::full ? "full" : "diff"; }

bool scan_diagnostics_enabled() {
  return platform::env_var("RAVLET_SCAN_DIAGNOSTICS").has_value() || platform::env_var("RAVLET_TIMING").has_value();
}

}  // namespace ravlet
