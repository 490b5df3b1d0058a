#pragma once
// What HEAD names in a working tree.

#include <optional>
#include <string>

namespace ravlet {

// The branch HEAD names and its commit, as one run of Git saw them.
struct CheckedOut {
  std::optional<std::string> branch;  // nothing on a detached HEAD
  std::optional<std::string> commit;  // a full object id
  friend bool operator==(const CheckedOut&, const CheckedOut&) = default;
};

}  // namespace ravlet
