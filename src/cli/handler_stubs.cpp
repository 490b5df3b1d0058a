#include "cli/handlers.h"
#include "platform/console.h"

namespace ravlet {


Status serve_stdio() {
  // No tools yet: drain the requests so the client sees a clean end of input.
  Expected<std::string> input = platform::read_stdin_to_end();
  if (!input) return std::move(input).error().context("reading stdin");
  return {};
}

}  // namespace ravlet
