#pragma once
// The most bytes any single input is read to: a scanned file, a configuration file, a diff
// file or standard input. A device or an endless pipe ends with an error instead of using up
// memory.

#include <cstddef>
#include <string_view>

#include "util/error.h"

namespace ravlet::platform {

inline constexpr std::size_t kInputLimitBytes = std::size_t{128} << 20;

// The failure of a read, or of the work on one input, that found too little memory.
inline constexpr std::string_view kOutOfMemory = "out of memory";

// "input exceeds the limit of 128 MiB (134217728 bytes)"
Error input_too_large(std::size_t limit);

}  // namespace ravlet::platform
