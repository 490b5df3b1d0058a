#include "cli/handlers.h"

namespace ravlet {


}  // namespace ravlet
