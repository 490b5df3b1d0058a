#pragma once
// Failures reported by the operating system, as error values.

#include "util/error.h"

namespace ravlet::platform {

// The system's error `code` (errno on POSIX, GetLastError on Windows) with the system's own
// description of it, e.g. "No such file or directory (os error 2)".
Error os_error(int code);

}  // namespace ravlet::platform
