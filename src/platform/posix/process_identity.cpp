/*
 * Reports this process's id from getpid as an unsigned 32-bit value.
 */
#include "platform/process_identity.h"

#include <unistd.h>

namespace ravlet::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace ravlet::platform
