/*
 * Maps a scan mode to its printed name; every mode except full prints as diff.
 */
#include "reporter/report.h"

namespace ravlet {

std::string_view scan_mode_name(ScanMode mode) { return mode == ScanMode::full ? "full" : "diff"; }

}  // namespace ravlet
