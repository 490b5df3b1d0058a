#pragma once
// The `init` arguments, kept apart from the command-line parser that fills them so that setup
// reads them without depending on it.

#include <optional>
#include <string>

namespace ravlet {

struct Init {
  std::optional<std::string> path{};
  std::optional<std::string> agent{};
  bool gate = false;
  bool no_metrics = false;
  bool yes = false;

  friend bool operator==(const Init&, const Init&) = default;
};

}  // namespace ravlet
