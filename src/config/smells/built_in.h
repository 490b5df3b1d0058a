#pragma once
// The `[smells]` block of the built-in configuration: what resolution makes of an empty table,
// so that the default `Config` holds exactly what a file without the section would give.

#include "config/smells/settings.h"

namespace ravlet {

// The resolution of an empty `[smells]` table. Stops the program if the built-in values ever
// fail to resolve, since nothing could be scanned with them.
ResolvedSmells default_resolved_smells();

}  // namespace ravlet
