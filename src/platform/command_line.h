#pragma once
// Windows passes a child one command-line text, which the child's C runtime splits back into
// words; batch files (".cmd", ".bat") are read by cmd.exe first. These build and split such texts.
// Pure functions on UTF-8, so they are tested on every platform.

#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace ravlet::platform {

// One word quoted so that the C runtime's splitting gives it back unchanged.
std::string quote_windows_argument(std::string_view word);

// Splits a command line by the C runtime's rules (those of the 2008 and later runtimes).
// The first word, the program, ends at the first blank or its closing quote, without escapes.
std::vector<std::string> split_windows_command_line(std::string_view line);

// The text after `cmd.exe /d /e:ON /v:OFF /s /c ` that runs the batch file `script` with `words`:
// every word quoted, a quote inside doubled. A word that cmd.exe cannot be trusted to pass on
// unchanged (one with "%", a line break or NUL) is refused with an error naming it.
Expected<std::string> batch_file_command(std::string_view script, const std::vector<std::string>& words);

}  // namespace ravlet::platform
