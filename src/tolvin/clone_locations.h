#pragma once
// Where the copies of a clone group stand, as the reports show them: a file and its lines. One
// copy's place, "file:start-end" (or "file:start", as the gate names it), picks a group in triage,
// which stores what it names at once; under `[accept]` it picks none, and the scan names the
// groups with a copy there by their labels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

struct CloneGroup;

struct CloneLocation {
  // Below the scanned root with "/" between names, as labels name files.
  std::string file;
  std::uint64_t start_row = 0;
  std::uint64_t end_row = 0;

  // "file:start-end".
  std::string text() const;
};

// `root`: as the scan was given it.
std::vector<CloneLocation> clone_locations(const CloneGroup& group, std::string_view root);

// A text read as the place of one copy: a path, ':', the first row and, after '-', the last.
struct LocationText {
  std::string_view path;
  std::uint64_t start_row = 0;
  std::optional<std::uint64_t> end_row;
};

// Nothing when the text does not end with ":row" or ":row-row" after a path.
std::optional<LocationText> read_location_text(std::string_view text);

// Whether the text names this copy: its rows agree, and its path and the copy's file agree in
// whole names as far as the shorter goes, from the end. Read the text first (`read_finding_text`):
// a path it leaves absolute, or one that climbs out through "..", lies outside the root and names
// no copy.
bool names_location(const LocationText& text, const CloneLocation& location);

}  // namespace ravlet
