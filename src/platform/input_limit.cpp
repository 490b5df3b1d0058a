/*
 * Fills a string from a read function in 64 KiB pieces up to a byte limit, and words the error for
 * going past it.
 */
#include "platform/input_limit.h"

#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "platform/system_parts.h"

namespace ravlet::platform {

Status detail::read_capped(const std::function<Expected<std::size_t>(char*, std::size_t)>& read_some,
                           std::string& content, std::size_t limit) {
  char buffer[65536];
  for (;;) {
    Expected<std::size_t> got = read_some(buffer, sizeof buffer);
    if (!got) return std::move(got).error();
    if (*got == 0) return {};
    // The room left is found without unsigned underflow, since std::min makes it 0 once content
    // reaches the limit. With a limit of 100 and 90 bytes held, an 11-byte piece fails and a
    // 10-byte piece fits; content never exceeds the limit.
    if (*got > limit - std::min(limit, content.size())) return input_too_large(limit);
    // Short of memory for this one input, the reader fails and the program goes on.
    try {
      content.append(buffer, *got);
    } catch (const std::bad_alloc&) {
      std::string().swap(content);
      return Error(std::string(kOutOfMemory));
    }
  }
}

Error input_too_large(std::size_t limit) {
  // A whole number of MiB is shown both ways: 128 << 20 gives "128 MiB (134217728 bytes)"; other
  // limits, 0 included, in bytes alone.
  if (limit % (std::size_t{1} << 20) == 0 && limit != 0) {
    return Error::input_too_large(fmt::format("input exceeds the limit of {} MiB ({} bytes)", limit >> 20, limit));
  }
  return Error::input_too_large(fmt::format("input exceeds the limit of {} bytes", limit));
}

}  // namespace ravlet::platform
