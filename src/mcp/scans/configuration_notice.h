#pragma once
// A configuration set aside changes what every later step finds (accepted findings, boundaries,
// thresholds): an answer built on it says so, in the words the command line prints.

#include <optional>
#include <string>

namespace ravlet {
class ScanContext;
}

namespace ravlet::mcp {

// The command line's lines for the context's configuration when it was set aside, written once
// on standard error as the command line writes them; nothing when the configuration is in force.
// Call it once per call, before the steps that load the configuration strictly: the lines name
// every problem, so those steps add none of theirs.
std::optional<std::string> tell_set_aside_configuration(const ScanContext& context);

}  // namespace ravlet::mcp
