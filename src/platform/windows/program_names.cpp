/*
 * Gives the Windows forms of launcher names (.cmd) and virtual-environment programs (Scripts/,
 * .exe).
 */
#include "platform/program_names.h"

namespace ravlet::platform {

std::string node_launcher_file_name(std::string_view name) { return std::string(name) + ".cmd"; }
std::string virtual_environment_program(std::string_view name) { return "Scripts/" + std::string(name) + ".exe"; }

}  // namespace ravlet::platform
