#pragma once
// What loading the configuration keeps of pyproject.toml for the rest of the scan, which reads
// the project's entry points from it.

#include <optional>
#include <string>

#include "findings/diagnostic.h"

namespace ravlet {

// The scan root's pyproject.toml as read once for a scan.
struct PyprojectRead {
  std::optional<std::string> text;  // absent when missing or not readable as UTF-8 text
  // The notice of a file set aside for its size, when it was read apart from the configuration
  // (a ravlet.toml stands beside it); loading the configuration names it among its own.
  std::optional<Diagnostic> set_aside{};
};

}  // namespace ravlet
