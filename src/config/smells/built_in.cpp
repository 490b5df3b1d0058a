/*
 * Resolves an empty raw smells section into the built-in smell settings; if that resolution fails,
 * it writes the error chain to standard error and aborts.
 */
#include "config/smells/built_in.h"

#include <cstdlib>
#include <utility>

#include <fmt/core.h>

#include "config/smells/resolve.h"
#include "platform/console.h"

namespace ravlet {

ResolvedSmells default_resolved_smells() {
  Expected<ResolvedSmells> resolved = resolve_smells(SmellsRaw{});
  if (!resolved) {
    platform::write_stderr(fmt::format("built-in smell defaults are invalid: {}\n", resolved.error().chain()));
    std::abort();
  }
  return std::move(resolved).value();
}

}  // namespace ravlet
