#pragma once
// The server's calls into the local metrics store, in one place so that the handlers stay free
// of the store's types.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "findings/finding_identity.h"

namespace ravlet::mcp {

struct ScanOutcome;

enum class ScanOrigin { tool, gate };

// Records an agent's scan: the root as given, the identities of the whole report before limit and
// scope, the scan's size and duration, and the threshold override. An outcome without them
// records nothing. Never fails its caller.
void record_scan_metrics(const std::string& root, const ScanOutcome& outcome, std::optional<std::uint64_t> threshold,
                         ScanOrigin origin);

// Records that the gate blocked a stop: the root, the gate's session key and the findings shown.
void record_gate_block(const std::string& root, const std::optional<std::string>& session,
                       const IdentitiesByPillar& shown);
// Writes the pending events now.
void flush_metrics();

// Every 30 seconds while serving: the store's background re-check, then the flush.
void metrics_tick_task();
// Once at shutdown.
void final_metrics_flush_task();

// Hands the pipeline's pending scans to the metrics store. Call before serving.
void install_pending_scan_recorder();

}  // namespace ravlet::mcp
