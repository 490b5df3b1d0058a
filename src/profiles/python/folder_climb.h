#pragma once
// A climb from a folder towards the root that ends at the first folder a rule decides on, with
// what it found remembered for every folder it passed: the climbs from a deep tree's folders pass
// through the same ancestors, and the next one stops where an earlier one passed instead of paying
// for every level above it with paths as long as the depth.

#include <optional>
#include <string_view>
#include <vector>

#include "profiles/path_probes.h"

namespace ravlet::python {

// The Python profile's climbs. One set of probes serves every profile's searches, so no two climbs
// share a number.
inline constexpr PathProbes::Climb kProjectClimb = 0;      // to the nearest project folder
inline constexpr PathProbes::Climb kPackageTopClimb = 1;   // to the top of the packages around a folder
inline constexpr PathProbes::Climb kEarlierRootClimb = 2;  // to the root earlier versions named from

enum class ClimbStep { found, nothing_found, climb_on };

// The directory that holds `path`. A relative name of one component lies in the current
// directory, written as the empty path so that joins with it stay bare names; the empty path, a
// root, a drive, "." and ".." have none that their spelling names. Without this a scan root typed
// as a relative package folder would lose the package's own name from every module name, and a
// current directory that is a package would be climbed out of into itself.
std::optional<std::string_view> containing_directory(std::string_view path);

// The folder where the climb from `start` ends, at `start` or above it, or none. `decide` judges
// each folder, told whether it is the last one up, and must judge a folder the same from whichever
// start it is reached.
template <typename Decide>
std::optional<std::string_view> climb(PathProbes& probes, PathProbes::Climb which, std::string_view start,
                                      Decide decide) {
  std::vector<std::string_view> passed;
  std::size_t found = PathProbes::kNothingFound;
  for (std::string_view directory = start;;) {
    if (std::optional<std::size_t> known = probes.climbed(which, directory)) {
      found = *known;
      break;
    }
    passed.push_back(directory);
    const std::optional<std::string_view> parent = containing_directory(directory);
    const ClimbStep step = decide(directory, !parent.has_value());
    if (step == ClimbStep::found) found = directory.size();
    if (step != ClimbStep::climb_on || !parent) break;
    directory = *parent;
  }
  for (std::string_view directory : passed) probes.remember_climb(which, directory, found);
  // Each folder climbed to is a leading part of the one it was climbed from.
  if (found == PathProbes::kNothingFound) return std::nullopt;
  return start.substr(0, found);
}

}  // namespace ravlet::python
