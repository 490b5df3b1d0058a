/*
 * Reduces byte strings to 64-bit words and feeds texts, lists, smell settings and paths into
 * ConfigHasher. compress_bytes xors the input into two 64-bit lanes and combines them with a
 * folded 128-bit multiply. The list and map feeders add an element count before the elements.
 * add_path first feeds any Windows prefix as a tag plus its parts. It then feeds each component's
 * word and finally one word built from the component lengths, so separators of either kind,
 * repeated separators and "." components in the middle do not change the result.
 */
#include "config/hash.h"

#include <cstring>
#include <filesystem>

#include "config/config.h"
#include "util/filesystem_path.h"


namespace ravlet {
namespace {

// Fixed constants: changing any of them changes every stored hash.
constexpr std::uint64_t kFirstSeed = 0x243f6a8885a308d3ULL;
constexpr std::uint64_t kSecondSeed = 0x13198a2e03707344ULL;
constexpr std::uint64_t kZeroGuard = 0xa4093822299f31d0ULL;
// Added after each text's word by add_text.
constexpr std::uint64_t kTextTerminator = 255;

// The 128-bit product folded to 64 bits.
std::uint64_t mix(std::uint64_t x, std::uint64_t y) {
#if defined(__SIZEOF_INT128__)
  // Full 128-bit product; the result xors its low and high halves.
  unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
  // Portable path: builds the same 128-bit product from 32-bit halves, so both branches give equal
  // hashes.
  std::uint64_t x_low = x & 0xffffffffULL, x_high = x >> 32;
  std::uint64_t y_low = y & 0xffffffffULL, y_high = y >> 32;
  std::uint64_t low_low = x_low * y_low;
  std::uint64_t high_low = x_high * y_low;
  std::uint64_t low_high = x_low * y_high;
  std::uint64_t high_high = x_high * y_high;
  // Cannot overflow: the largest sum is (2^32-1)^2 + 2(2^32-1) = 2^64-1; its high half is the
  // carry into `high`.
  std::uint64_t middle = (low_low >> 32) + (high_low & 0xffffffffULL) + low_high;
  std::uint64_t low = (middle << 32) | (low_low & 0xffffffffULL);
  std::uint64_t high = high_high + (high_low >> 32) + (middle >> 32);
  return low ^ high;
#endif
}

// Little-endian regardless of host byte order: bytes 01 00 00 00 00 00 00 00 read as 1.
std::uint64_t read_u64_le(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Four bytes, little-endian, in the low 32 bits.
std::uint64_t read_u32_le(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Callers pass 2; a count of 0 would shift by 64, which C++ leaves undefined.
std::uint64_t rotate_right(std::uint64_t value, int bits) { return (value >> bits) | (value << (64 - bits)); }

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the run up to the next byte accepted by `stop`, from `from`.
template <typename Stop>
std::size_t run_end(std::string_view text, std::size_t from, Stop stop) {
  std::size_t at = from;
  while (at < text.size() && !stop(text[at])) ++at;
  return at;
}

// Tags fed ahead of each prefix's parts, so different prefix kinds with equal parts differ.
enum PrefixKind : std::uint64_t {
  kVerbatim = 0,
  kVerbatimUnc = 1,
  kVerbatimDisk = 2,
  kDeviceNamespace = 3,
  kUnc = 4,
  kDisk = 5,
};

struct Prefix {
  std::size_t length = 0;  // bytes consumed; 0 when the path has no prefix
  // True for "\\?\" prefixes, whose remaining components are split only on backslashes and keep
  // ".".
  bool verbatim = false;
};

// The length goes in before the word, so each part contributes two values.
void add_prefix_part(ConfigHasher& hasher, std::string_view part) {
  hasher.add(part.size());
  hasher.add(compress_bytes(part));
}

void add_drive_letter(ConfigHasher& hasher, char letter) {
  // Drive letters fold to upper case, so "c:" and "C:" hash the same.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  hasher.add(static_cast<unsigned char>(letter));
}

// Recognises and feeds a Windows path prefix.
Prefix add_windows_prefix(ConfigHasher& hasher, std::string_view path) {
  auto is_backslash = [](char c) { return c == '\\'; };
  if (path.substr(0, 4) == "\\\\?\\") {
    std::string_view rest = path.substr(4);
    if (rest.substr(0, 4) == "UNC\\") {
      // The server starts after the 8 bytes of "\\?\UNC\". For "\\?\UNC\srv\share\x": server_end
      // 11, share_start 12, share_end 17, and 17 bytes are consumed.
      std::size_t server_end = run_end(path, 8, is_backslash);
      // With no backslash after the server, the share is empty.
      std::size_t share_start = server_end < path.size() ? server_end + 1 : server_end;
      std::size_t share_end = run_end(path, share_start, is_backslash);
      hasher.add(kVerbatimUnc);
      add_prefix_part(hasher, path.substr(8, server_end - 8));
      add_prefix_part(hasher, path.substr(share_start, share_end - share_start));
      return {share_end, true};
    }
    // "\\?\C:" or "\\?\C:\...": 6 bytes are consumed, and the separator after the colon is left to
    // the component loop.
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || is_separator(rest[2]))) {
      hasher.add(kVerbatimDisk);
      add_drive_letter(hasher, rest[0]);
      return {6, true};
    }
    // Any other verbatim prefix is the name up to the next backslash.
    std::size_t name_end = run_end(path, 4, is_backslash);
    hasher.add(kVerbatim);
    add_prefix_part(hasher, path.substr(4, name_end - 4));
    return {name_end, true};
  }
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    // The device namespace "\\.\" or "//./", followed by the name up to the next separator of
    // either kind.
    if (path.size() >= 4 && path[2] == '.' && is_separator(path[3])) {
      std::size_t name_end = run_end(path, 4, is_separator);
      hasher.add(kDeviceNamespace);
      add_prefix_part(hasher, path.substr(4, name_end - 4));
      return {name_end, false};
    }
    std::size_t server_end = run_end(path, 2, is_separator);
    // A UNC prefix needs a non-empty server, a separator after it and a non-empty share; otherwise
    // there is no prefix, and the leading separators are skipped as ordinary ones.
    if (server_end > 2 && server_end < path.size()) {
      std::size_t share_end = run_end(path, server_end + 1, is_separator);
      if (share_end > server_end + 1) {
        hasher.add(kUnc);
        add_prefix_part(hasher, path.substr(2, server_end - 2));
        add_prefix_part(hasher, path.substr(server_end + 1, share_end - server_end - 1));
        return {share_end, false};
      }
    }
    return {};
  }
  // "C:" consumes 2 bytes, whether or not a separator follows.
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    hasher.add(kDisk);
    add_drive_letter(hasher, path[0]);
    return {2, false};
  }
  return {};
}

}  // namespace

std::uint64_t compress_bytes(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint64_t s0 = kFirstSeed;
  std::uint64_t s1 = kSecondSeed;
  if (n <= 16) {
    if (n >= 8) {
      s0 ^= read_u64_le(bytes);
      s1 ^= read_u64_le(bytes + n - 8);
    } else if (n >= 4) {
      s0 ^= read_u32_le(bytes);
      s1 ^= read_u32_le(bytes + n - 4);
    } else if (n > 0) {
      // For 1 to 3 bytes, uses the first, middle and last byte; n=1 uses byte 0 in all three
      // places.
      s0 ^= bytes[0];
      s1 ^= (static_cast<std::uint64_t>(bytes[n - 1]) << 8) | bytes[n / 2];
    }
  } else {
    for (std::size_t offset = 0; offset < n - 16; offset += 16) {
      std::uint64_t t = mix(s0 ^ read_u64_le(bytes + offset), kZeroGuard ^ read_u64_le(bytes + offset + 8));
      // The lanes shift: s0 takes the old s1, and s1 takes the new mix.
      s0 = s1;
      s1 = t;
    }
    s0 ^= read_u64_le(bytes + n - 16);
    s1 ^= read_u64_le(bytes + n - 8);
  }
  // Xoring in the length separates inputs whose lane values coincide; empty input gives mix of the
  // two seeds.
  return mix(s0, s1) ^ n;
}

void ConfigHasher::add_text(std::string_view text) {
  add(compress_bytes(text));
  add(kTextTerminator);
}

void ConfigHasher::add_text_list(std::span<const std::string> texts) {
  // The count comes first, so ["a"],["b"] fed as two lists differs from ["a","b"] and [] fed as
  // two lists.
  add(texts.size());
  for (const std::string& text : texts) add_text(text);
}

void ConfigHasher::add_smell_kinds(std::span<const SmellKind> kinds) {
  add(kinds.size());
  for (SmellKind kind : kinds) add(static_cast<std::uint64_t>(kind));
}

void ConfigHasher::add_smell_actions(const SmellActionMap& actions) {
  add(actions.size());
  // Entries are fed in the map's iteration order.
  for (const auto& [kind, level] : actions) {
    add(static_cast<std::uint64_t>(kind));
    add(static_cast<std::uint64_t>(level));
  }
}

// Goes through UTF-8 text, so a native path and its text hash the same.
void ConfigHasher::add_native_path(const std::filesystem::path& path) { add_path(path_to_utf8(path)); }

void ConfigHasher::add_path(std::string_view path) {
  Prefix prefix = add_windows_prefix(*this, path);
  // In verbatim paths "/" is part of a component; elsewhere either slash separates.
  auto separates = [&](char c) { return prefix.verbatim ? c == '\\' : is_separator(c); };
  std::uint64_t chunks = 0;
  std::size_t at = prefix.length;
  while (at < path.size()) {
    // Runs of separators are skipped, so "a//b" feeds the same values as "a/b", and a trailing
    // separator adds nothing.
    if (separates(path[at])) {
      ++at;
      continue;
    }
    std::size_t end = run_end(path, at, separates);
    std::string_view component = path.substr(at, end - at);
    // False only for a component that starts right at the prefix end.
    bool after_separator = at > prefix.length;
    // "a/./b" names "a/b"; a leading "." (a relative path's own start) is kept.
    bool current_directory = !prefix.verbatim && after_separator && component == ".";
    if (!current_directory) {
      add(compress_bytes(component));
      // Accumulates the lengths, rotated after each one, so the order of the lengths matters; a
      // single component of length 4 gives rotate_right(4, 2) = 1.
      chunks = rotate_right(chunks + component.size(), 2);
    }
    at = end;
  }
  // Always added last; a path with no components adds 0.
  add(chunks);
}

}  // namespace ravlet
