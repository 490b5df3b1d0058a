#pragma once
// What loading the configuration keeps of pyproject.toml for the rest of the scan, which reads
// the project's entry points from it.

#include <optional>
#include <string>

namespace ravlet {

// The scan root's pyproject.toml as read once for a scan.
struct PyprojectRead {
  std::optional<std::string> text;  // absent when missing or not readable as UTF-8 text
};

}  // namespace ravlet
