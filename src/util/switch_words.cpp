/*
 * Maps a word to a switch state. It lowers ASCII letters, then matches four true and four false
 * spellings; padded or other text gives no value.
 */
#include "util/switch_words.h"

#include <string>

#include "util/unicode_case.h"

namespace ravlet {

std::optional<bool> switch_position(std::string_view word) {
  const std::string lowered = lowercase_ascii(word);
  if (lowered == "1" || lowered == "true" || lowered == "yes" || lowered == "on") return true;
  if (lowered == "0" || lowered == "false" || lowered == "no" || lowered == "off") return false;
  return std::nullopt;
}

}  // namespace ravlet
