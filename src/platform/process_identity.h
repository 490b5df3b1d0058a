/*
 * Declares the call that returns the running process's numeric identifier.
 */
#pragma once

#include <cstdint>

namespace ravlet::platform {

std::uint32_t current_process_id();

}  // namespace ravlet::platform
