#pragma once

#include <string>
#include <string_view>

#include "util/utf8_text.h"

namespace ravlet::cli {

// Invalid sequences become U+FFFD, so a bad word can still be quoted in a message.
std::string utf8_lossy(std::string_view bytes);

}  // namespace ravlet::cli
