#pragma once
// Standard streams and the environment. Every write to standard output or
// standard error goes through here, so lines from several threads never interleave.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/input_limit.h"
#include "util/error.h"

namespace ravlet::platform {

// Writes all of `text` to standard output and flushes. A closed pipe is
// returned as an error whose `is_broken_pipe()` holds.
Status write_stdout(std::string_view text);
// The same for text in consecutive parts, written in turn under one hold of the lock.
Status write_stdout(std::span<const std::string_view> parts);

// Writes all of `text` to standard error; failures are dropped, there is nowhere to report them.
void write_stderr(std::string_view text);

// Reads standard input to its end; more than `limit` bytes fail (see input_limit.h).
Expected<std::string> read_stdin_to_end(std::size_t limit = kInputLimitBytes);

// Whether the stream is a terminal (on Windows: a console).
bool stdin_is_terminal();
bool stdout_is_terminal();
bool stderr_is_terminal();
// Whether colour escapes written to standard output show as colours: a terminal that reads them
// (on Windows a console in virtual-terminal mode).
bool stdout_takes_colour_escapes();

// Called once at start, before any output: a closed pipe must surface as a write error, not kill
// the process; on Windows the streams are made binary (output bytes as written, no CRLF) and
// consoles read colour escapes. A console's code pages stay as the user set them: text crosses
// to and from a console as UTF-16.
void prepare_standard_streams();

// The variable's value when it is set (possibly empty); nothing when unset.
std::optional<std::string> env_var(const char* name);

}  // namespace ravlet::platform

namespace ravlet::platform {

// Reads what standard input has now, at most `size` bytes, waiting for at least one; 0 at its end.
Expected<std::size_t> read_stdin_some(char* buffer, std::size_t size);

}  // namespace ravlet::platform
