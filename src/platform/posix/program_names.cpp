/*
 * On POSIX, launcher names stay as given and virtual environment programs live under bin/.
 */
#include "platform/program_names.h"

namespace ravlet::platform {

std::string node_launcher_file_name(std::string_view name) { return std::string(name); }
std::string virtual_environment_program(std::string_view name) { return "bin/" + std::string(name); }

}  // namespace ravlet::platform
