#pragma once
// The server's calls into the local metrics store and the value report, in one place so that
// the handlers stay free of the store's types.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcp/rpc.h"
#include "util/error.h"

namespace ravlet::mcp {

enum class ScanOrigin { tool, gate };

struct MetricsHooks {
  // Root as given, the whole report before limit and scope, the scan's duration, the threshold override.
  std::function<void(const std::string& root, const Json& full_report, std::chrono::nanoseconds elapsed,
                     std::optional<std::uint64_t> threshold, ScanOrigin origin)>
      record_scan_metrics;
  // Root, pillar, match, verdict, note: the labels marked, or the failure.
  std::function<Expected<std::vector<std::string>>(const std::string&, const std::string&, const std::string&,
                                                   const std::string&, const std::optional<std::string>&)>
      triage_finding;
  // The value report of a root as a generic JSON value.
  std::function<Expected<Json>(const std::string& root)> build_value_report;
  // Root, the gate's session key, the report the gate is about to show.
  std::function<void(const std::string&, const std::optional<std::string>&, const Json&)> record_gate_block;
  // Writes the pending events: after each re-check, and once at shutdown.
  std::function<void()> flush_metrics;
};

// Every 30 seconds while serving: the store's background re-check, then the flush.
void metrics_tick_task();
// Once at shutdown.
void final_metrics_flush_task();

// The hooks in use; every member is set (the real store by default).
const MetricsHooks& metrics_hooks();
// Replaces the hooks; members left empty keep their defaults. Call before serving.
void install_metrics_hooks(MetricsHooks hooks);

// Hands the pipeline's pending scans to the metrics store. Call before serving.
void install_pending_scan_recorder();

}  // namespace ravlet::mcp
