#pragma once
// `ravlet tolvin report`: the value report as a short summary or as JSON.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "util/error.h"

namespace ravlet {

// The summary lines of a value report, each ending in a line break.
std::string render_value_summary(const nlohmann::json& report);

Status run_tolvin_report(const std::string& root, bool json);

}  // namespace ravlet
