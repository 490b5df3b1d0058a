#pragma once
// `ravlet tolvin report`: the value report as a short summary or as JSON.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "util/error.h"

namespace ravlet {

struct ScanEnvironment;

// The summary lines of a value report, each ending in a line break.
std::string render_value_summary(const nlohmann::json& report);

// The command: a metrics state and a scan context of its own.
Status run_tolvin_report(const std::string& root, bool json, const ScanEnvironment& environment);

}  // namespace ravlet
