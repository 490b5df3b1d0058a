#pragma once

#include <optional>
#include <string>

#include "util/error.h"

namespace ravlet::cli {

// `ravlet pilk explain [TERM]`: every explanation, each followed by a blank line, or the one
// for TERM. An unknown term is an error naming every known term.
Expected<int> print_explanations(const std::optional<std::string>& term);

}  // namespace ravlet::cli
