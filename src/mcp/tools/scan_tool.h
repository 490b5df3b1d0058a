#pragma once
// The scan tool's own pieces: reading its arguments, the warning for a path below a
// repository's top, and the compact result an agent reads.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "mcp/rpc/rpc.h"
#include "reporter/scan_report.h"

namespace ravlet::mcp {

struct ScanArgs {
  std::string path;
  std::optional<std::uint64_t> threshold;
  std::uint64_t limit = 0;
  bool diff = true;
  bool record = true;

  // The record, or the message that follows "invalid arguments: ".
  static std::variant<ScanArgs, std::string> deserialize(const Json& arguments);
};

// A warning when `path` lies below the top directory of a repository.
std::optional<std::string> subdirectory_scope_warning(const std::string& path);

// The pretty result text: a short meta block and the five finding lists, text that is not UTF-8
// written with U+FFFD as the report's JSON writes it.
std::string render_tool_scan_result(const AnalysisReport& report);

}  // namespace ravlet::mcp
