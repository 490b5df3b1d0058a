#pragma once
// What the benchmarks of a finished report share: `<program> <root> [rounds]`, the root scanned
// once, and its finding count printed before the timed steps.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "pipeline/pipeline.h"
#include "reporter/report_walk.h"
#include "scan_context/scan_context.h"

namespace bench {

struct ScannedRoot {
  ravlet::AnalysisReport report;
  int rounds = 21;
};

// Nothing after printing why: no root given (`exit_code` 2) or the scan failed (1).
inline std::optional<ScannedRoot> scan_root_from_args(int argc, char** argv, int& exit_code) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <root> [rounds]\n", argv[0]);
    exit_code = 2;
    return std::nullopt;
  }
  const std::string root = argv[1];
  const ravlet::ScanContext context(root, ravlet::ScanEnvironment{}, nullptr);
  ravlet::Expected<ravlet::AnalysisReport> scanned = ravlet::scan_path(context, std::nullopt, ravlet::ScanObserver{});
  if (!scanned) {
    std::fprintf(stderr, "scan failed: %s\n", scanned.error().chain().c_str());
    exit_code = 1;
    return std::nullopt;
  }
  fmt::print("{}: {} findings\n", root, ravlet::count_findings(*scanned));
  return ScannedRoot{std::move(*scanned), argc > 2 ? std::max(1, std::atoi(argv[2])) : 21};
}

}  // namespace bench
