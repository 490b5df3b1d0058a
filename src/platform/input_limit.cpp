#include "platform/input_limit.h"

namespace ravlet::platform {

Error input_too_large(std::size_t limit) {
  if (limit % (std::size_t{1} << 20) == 0 && limit != 0) {
    return Error::format("input exceeds the limit of {} MiB ({} bytes)", limit >> 20, limit);
  }
  return Error::format("input exceeds the limit of {} bytes", limit);
}

}  // namespace ravlet::platform
