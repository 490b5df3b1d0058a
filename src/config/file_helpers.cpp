#include "config/file_helpers.h"

#include "platform/fs.h"

namespace ravlet {

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  const std::size_t size = bytes.size();
  while (at < size) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      ++at;
      continue;
    }
    std::size_t length;
    std::uint32_t code;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else {
      return false;
    }
    if (size - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past the last code point are not text.
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    at += length;
  }
  return true;
}

Expected<std::string> read_file_if_exists(const std::filesystem::path& path) {
  auto content = platform::read_file(path);
  if (!content) {
    if (content.error().is_not_found()) return std::string();
    return std::move(content).context(fmt::format("reading {}", path_to_utf8(path)));
  }
  if (!is_valid_utf8(*content)) return Error::format("{} is not valid UTF-8", path_to_utf8(path));
  return content;
}

}  // namespace ravlet
