#pragma once
// Where package managers put a project's own copy of a program, by the names this platform
// uses for them.

#include <string>
#include <string_view>

namespace ravlet::platform {

// The launcher of `name` inside a "node_modules/.bin" directory.
std::string node_launcher_file_name(std::string_view name);

// `name` inside a Python virtual environment, relative to the environment's directory.
std::string virtual_environment_program(std::string_view name);

}  // namespace ravlet::platform
