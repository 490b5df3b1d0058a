#pragma once

#include <string>

#include "util/error.h"

namespace ravlet::cli {

// "Error: {message}", then, when the error has causes, a blank line, "Caused by:" and one line
// per cause: indented four spaces when alone, numbered from 0 in five columns otherwise.
std::string format_fatal_error(const Error& error);

}  // namespace ravlet::cli
