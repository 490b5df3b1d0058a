#pragma once
// What loading the configuration keeps of pyproject.toml for the rest of the command, which reads
// the project's entry points and pytest's settings from it.

#include <optional>
#include <string>

#include "findings/diagnostic.h"
#include "util/error.h"

namespace ravlet {

// The scan root's pyproject.toml as read once for a command.
struct PyprojectRead {
  std::optional<std::string> text;  // absent when missing, set aside, or not readable as UTF-8 text
  // The notice of a file set aside for its size, when it was read apart from the configuration
  // (a ravlet.toml stands beside it); loading the configuration names it among its own.
  std::optional<Diagnostic> set_aside{};
  // Why a file that is there could not be read as UTF-8 text; a reader that needs the file fails
  // with it. Absent for a missing file and for one set aside.
  std::optional<Error> failure{};
};

}  // namespace ravlet
