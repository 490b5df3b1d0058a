#pragma once
// What an agent's answer tells about the configuration: the notices that change what it hides (a
// configuration set aside, whose accepted findings, boundaries and thresholds are gone; an
// `[accept]` key or text that hides nothing), in the words the command line prints, as tolvin's
// `hiding_notices` gives them. Every tool's answer begins with them; it carries no other scan
// issue.

#include <optional>
#include <string>

namespace ravlet {
class ScanContext;
struct AnalysisReport;
}

namespace ravlet::mcp {

// At the call's door, before the steps that load the configuration strictly: a configuration set
// aside is written once on standard error, as the command line writes it, and those steps add
// none of its lines.
void tell_configuration_set_aside(const ScanContext& context);

// The notices' lines for an answer; nothing when there are none. `report`: the context's scan
// when the answer ran one, so that a place's notice names the groups there now.
std::optional<std::string> configuration_notices(const ScanContext& context, const AnalysisReport* report);

}  // namespace ravlet::mcp
