#include "cli/scan_command.h"

namespace ravlet::cli {

Expected<int> run_scan_command(const std::string& /*root*/, const ScanOptions& /*options*/) {
  return Error("the scan command is not built yet");
}

}  // namespace ravlet::cli
