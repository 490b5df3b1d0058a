#pragma once
// Facts about the running process.

#include <string>

#include "util/error.h"

namespace ravlet::platform {

// The full path of the running executable, as the system reports it.
Expected<std::string> current_executable_path();

// The working directory.
Expected<std::string> current_directory();

}  // namespace ravlet::platform
