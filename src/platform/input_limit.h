#pragma once
// The most bytes any single input is read to: a scanned file, a configuration file, a diff
// file or standard input. A device or an endless pipe ends with an error instead of using up
// memory.

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace ravlet::platform {

inline constexpr std::size_t kInputLimitBytes = std::size_t{128} << 20;

// The failure of a read, or of the work on one input, that found too little memory.
inline constexpr std::string_view kOutOfMemory = "out of memory";

// Runs `work`, which returns an `Expected` or a `Status`; running out of memory inside it comes
// back as the error `kOutOfMemory`, with what it had taken freed on the way out, instead of
// ending the process.
template <typename Work>
auto out_of_memory_as_error(Work&& work) -> decltype(std::forward<Work>(work)()) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return Error(std::string(kOutOfMemory));
  }
}

// "input exceeds the limit of 128 MiB (134217728 bytes)", which `Error::is_input_too_large` tells.
Error input_too_large(std::size_t limit);

}  // namespace ravlet::platform
