#pragma once

#include <string>
#include <vector>

namespace ravlet::platform {

// The process's own command line, program name first, each word as the operating system
// delivered it (not necessarily valid UTF-8).
std::vector<std::string> process_arguments();

}  // namespace ravlet::platform
