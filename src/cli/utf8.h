#pragma once

#include <string>
#include <string_view>

namespace ravlet::cli {

bool is_valid_utf8(std::string_view bytes);

// Invalid sequences become U+FFFD, so a bad word can still be quoted in a message.
std::string utf8_lossy(std::string_view bytes);

}  // namespace ravlet::cli
