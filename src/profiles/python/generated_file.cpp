/*
 * Decides whether a Python file is machine-generated. Two rules judge by path alone. The header
 * rules first match the path, and only when one does is the file read once through read_header,
 * which checks UTF-8 and the input limit while keeping the first six lines. Each matching rule
 * then needs all of its markers in those lines. matches_generated_path_pattern checks every
 * constraint a pattern sets and returns false at the first that fails.
 */
#include "profiles/python/generated_file.h"

#include <array>
#include <new>

#include "util/path_components.h"
#include "platform/dir.h"
#include "platform/input_limit.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

struct GeneratedHeaderRule {
  GeneratedPathPattern pattern;
  std::span<const std::string_view> markers;
};

constexpr std::string_view kConfNames[] = {"conf", "config"};
constexpr std::string_view kLocaleNames[] = {"locale", "locales"};
// kLocaleFormats needs one path component named conf or config and another named locale or
// locales, anywhere in the path.
constexpr std::span<const std::string_view> kFormatsGroups[] = {kConfNames, kLocaleNames};
constexpr std::string_view kCodecExcludedStems[] = {"__init__", "aliases"};
constexpr std::string_view kCodecMarkers[] = {"Python Character Mapping Codec", "gencodec.py"};
constexpr std::string_view kApiClientMarkers[] = {"generated from", "OpenAPI spec", "Stainless"};

const GeneratedPathPattern kSchemaValidators{"py", "fastjsonschema_validations.py", std::nullopt, {}, {}};
const GeneratedPathPattern kLocaleFormats{"py", "formats.py", std::nullopt, {}, kFormatsGroups};
// The second rule's pattern sets only the extension, so every .py file that the two path-only
// rules miss is read and checked for all three API-client markers.
const GeneratedHeaderRule kHeaderRules[] = {
    {{"py", std::nullopt, "encodings", kCodecExcludedStems, {}}, kCodecMarkers},
    {{"py", std::nullopt, std::nullopt, {}, {}}, kApiClientMarkers},
};

constexpr std::size_t kHeaderLines = 6;

// The first six lines of the file rejoined with line feeds, or nothing when the file cannot be
// read, is not UTF-8 throughout, or outgrows the input limit (an endless file included): the parse
// reports such a file. Reads the file once, in pieces; with `whole`, keeps all of it there.
std::optional<std::string> read_header(const std::string& path, std::optional<std::string>* whole) {
  auto reader = platform::RegularFileReader::open(path);
  if (!reader) return std::nullopt;
  Utf8StreamValidator validator;
  // All of the file when it is kept, else the raw bytes up to and including the sixth line feed.
  std::string text;
  std::size_t head_size = 0;
  std::size_t total = 0;
  std::size_t line_feeds = 0;
  bool head_done = false;
  char buffer[65536];
  try {
    for (;;) {
      auto got = reader->read(buffer, sizeof buffer);
      if (!got) return std::nullopt;
      if (*got == 0) break;
      // Compared as a subtraction so that adding the piece to total cannot overflow. Total starts
      // at zero and never passes the limit, so the difference never goes negative.
      if (*got > platform::kInputLimitBytes - total) return std::nullopt;
      total += *got;
      std::string_view piece(buffer, *got);
      // Every piece is fed, including those after the header, so the whole file must be valid
      // UTF-8 even when only the head is kept.
      if (!validator.feed(piece)) return std::nullopt;
      std::size_t taken = 0;
      if (!head_done) {
        taken = piece.size();
        // Line feeds are counted across pieces, and at the sixth, taken ends just after it. For
        // example, with all six feeds in the first piece, taken covers through the sixth '\n' and
        // later pieces add nothing to head_size.
        for (std::size_t at = piece.find('\n'); at != std::string_view::npos; at = piece.find('\n', at + 1)) {
          if (++line_feeds == kHeaderLines) {
            taken = at + 1;
            head_done = true;
            break;
          }
        }
        head_size += taken;
      }
      // Without `whole`, only the head bytes are stored, so memory stays bounded by the header;
      // with it, the entire file is stored.
      text.append(whole ? piece : piece.substr(0, taken));
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (!validator.complete()) return std::nullopt;

  std::string header;
  std::string_view rest = std::string_view(text).substr(0, head_size);
  bool first = true;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A CRLF line loses its carriage return. A final line with no feed keeps any trailing '\r'.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) header.push_back('\n');
    header.append(line);
    first = false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // The text is handed over only after the whole file has validated, so a failed read leaves
  // `*whole` untouched.
  if (whole) *whole = std::move(text);
  return header;
}

bool contains_all(std::string_view text, std::span<const std::string_view> markers) {
  for (std::string_view marker : markers) {
    if (text.find(marker) == std::string_view::npos) return false;
  }
  return true;
}

bool is_one_of(std::string_view text, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (text == name) return true;
  }
  return false;
}

}  // namespace

bool matches_generated_path_pattern(const GeneratedPathPattern& pattern, std::string_view path) {
  if (pattern.extension && path_extension(path) != pattern.extension) return false;
  if (pattern.file_name && final_component(path) != pattern.file_name) return false;
  if (pattern.parent_name && parent_name(path) != pattern.parent_name) return false;
  if (!pattern.excluded_stems.empty()) {
    auto stem = path_file_stem(path);
    if (stem && is_one_of(*stem, pattern.excluded_stems)) return false;
  }
  if (!pattern.component_groups.empty()) {
    auto components = path_components(path);
    for (std::span<const std::string_view> group : pattern.component_groups) {
      bool found = false;
      for (std::string_view component : components) {
        if (is_one_of(component, group)) {
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
  }
  return true;
}

bool is_generated_python_file(const std::string& path, std::optional<std::string>* text) {
  if (matches_generated_path_pattern(kSchemaValidators, path)) return true;
  if (matches_generated_path_pattern(kLocaleFormats, path)) return true;

  std::array<bool, std::size(kHeaderRules)> applies{};
  bool any = false;
  for (std::size_t i = 0; i < applies.size(); ++i) {
    applies[i] = matches_generated_path_pattern(kHeaderRules[i].pattern, path);
    any |= applies[i];
  }
  if (!any) return false;
  // Every header rule looks at the same six lines, so one read serves them all.
  auto header = read_header(path, text);
  if (!header) return false;
  for (std::size_t i = 0; i < applies.size(); ++i) {
    if (applies[i] && contains_all(*header, kHeaderRules[i].markers)) return true;
  }
  return false;
}

}  // namespace ravlet
