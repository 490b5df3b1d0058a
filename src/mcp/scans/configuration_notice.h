#pragma once
// What an agent's answer tells about the configuration: the notices that change what it hides (a
// configuration set aside, whose accepted findings, boundaries and thresholds are gone; an
// `[accept]` text that hides nothing), in the words the command line prints. Every tool's answer
// begins with them, as the one rule of which notices reach the agent; the answer carries no other
// scan issue.

#include <optional>
#include <string>
#include <vector>

#include "findings/diagnostic.h"

namespace ravlet {
class ScanContext;
}

namespace ravlet::mcp {

// The notices of the context's configuration itself, at the call's door, for an answer that runs
// no scan or whose scan fails. The lines of a configuration set aside are written once on
// standard error, as the command line writes them. Call it once per call, before the steps that
// load the configuration strictly: those lines name every problem, so those steps add none of
// theirs.
std::optional<std::string> tell_configuration_notices(const ScanContext& context);

// The lines of the notices a scan's report gathered (`AnalysisReport::hiding_notices`: the
// configuration's, and the accept texts that name a copy's place); nothing when there are none.
std::optional<std::string> configuration_notice_lines(const std::vector<Diagnostic>& notices);

}  // namespace ravlet::mcp
