/*
 * Reports the running process's numeric identifier as an unsigned 32-bit value.
 */
#include "platform/process_identity.h"

#include "platform/windows/win.h"

namespace ravlet::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

}  // namespace ravlet::platform
