#include "cli/handlers.h"

namespace ravlet {

Expected<int> run_kestrove_command(const KestroveArgs& /*args*/) {
  return Error("the kestrove command is not built yet");
}

Status run_init(const Init& /*args*/) { return Error("the init command is not built yet"); }

Status run_tolvin_report(const std::string& /*root*/, bool /*json*/) {
  return Error("the tolvin report command is not built yet");
}

}  // namespace ravlet
