#include "tolvin/clone_locations.h"

#include <algorithm>

#include <fmt/format.h>

#include "findings/finding_identity.h"
#include "findings/records.h"
#include "platform/paths.h"
#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The row that ends `text`, and the text before it; nothing without digits or past 64 bits.
std::optional<std::uint64_t> take_row(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[text.size() - 1 - digits])) ++digits;
  if (digits == 0 || digits > 19) return std::nullopt;
  std::uint64_t row = 0;
  for (char c : text.substr(text.size() - digits)) row = row * 10 + static_cast<std::uint64_t>(c - '0');
  text.remove_suffix(digits);
  return row;
}

bool same_name_character(char typed, char named) {
  return typed == named || (is_path_separator(typed) && named == '/');
}

// Whether the path's word that ends in the copy's `matched` last characters names a place outside
// the root: one the reading of the text left absolute, or one that climbs out through "..". Only
// its last names would agree with the copy's.
bool leaves_the_root(std::string_view path, std::size_t matched) {
  const std::size_t start = path.size() - matched;
  const std::size_t space = start == 0 ? std::string_view::npos : path.rfind(' ', start - 1);
  const std::string_view word = space == std::string_view::npos ? path : path.substr(space + 1);
  // On Windows a path from "\" starts at the top of a drive, absolute or not.
  if (!word.empty() && (is_path_separator(word.front()) || platform::is_absolute_path(word))) return true;
  const std::vector<std::string_view> names = path_components(word);
  return std::find(names.begin(), names.end(), "..") != names.end();
}

}  // namespace

std::string CloneLocation::text() const { return fmt::format("{}:{}-{}", file, start_row, end_row); }

std::vector<CloneLocation> clone_locations(const CloneGroup& group, std::string_view root) {
  std::vector<CloneLocation> locations;
  locations.reserve(group.occurrences.size());
  for (const CloneOccurrence& occurrence : group.occurrences) {
    std::string buffer;
    std::string file = decode_utf8_lossy(identity_file_text(occurrence.file, root, buffer));
    locations.push_back(CloneLocation{std::move(file), occurrence.start_row, occurrence.end_row});
  }
  return locations;
}

std::optional<LocationText> read_location_text(std::string_view text) {
  LocationText read;
  std::optional<std::uint64_t> last = take_row(text);
  if (!last) return std::nullopt;
  if (!text.empty() && text.back() == '-') {
    text.remove_suffix(1);
    std::optional<std::uint64_t> first = take_row(text);
    if (!first) return std::nullopt;
    read.start_row = *first;
    read.end_row = *last;
  } else {
    read.start_row = *last;
  }
  if (text.size() < 2 || text.back() != ':') return std::nullopt;
  text.remove_suffix(1);
  read.path = text;
  return read;
}

bool names_location(const LocationText& text, const CloneLocation& location) {
  if (text.start_row != location.start_row || (text.end_row && *text.end_row != location.end_row)) return false;
  const std::string_view path = text.path;
  const std::string_view file = location.file;
  if (path.empty() || file.empty()) return false;
  // The shorter of the two ends the longer, and where it starts a name starts: the text may name
  // the file from "./", absolute or after other words, or by its last names only.
  const std::size_t common = std::min(path.size(), file.size());
  for (std::size_t index = 1; index <= common; ++index) {
    if (!same_name_character(path[path.size() - index], file[file.size() - index])) return false;
  }
  if (path.size() > file.size()) {
    const char before = path[path.size() - file.size() - 1];
    if (!is_path_separator(before) && before != ' ') return false;
  } else if (path.size() < file.size() && file[file.size() - path.size() - 1] != '/') {
    return false;
  }
  return !leaves_the_root(path, std::min(path.size(), file.size()));
}

}  // namespace ravlet
