#pragma once
// What an agent's answer tells about the configuration: the notices that change what it hides (a
// configuration set aside, whose accepted findings, boundaries and thresholds are gone; an
// `[accept]` text that hides nothing), in the words the command line prints, as tolvin's
// `hiding_notices` gives them. Every tool's answer begins with them; it carries no other scan
// issue.

#include <optional>
#include <string>

namespace ravlet {
class ScanContext;
struct AnalysisReport;
}

namespace ravlet::mcp {

// At the call's door, before the steps that load the configuration strictly: the lines of a
// configuration set aside are written once on standard error, as the command line writes them,
// and those steps add none of theirs. Returns the notices' lines for an answer that runs no scan
// or whose scan fails.
std::optional<std::string> tell_configuration_notices(const ScanContext& context);

// The notices' lines for an answer built on `report`, the context's scan; nothing when there are
// none.
std::optional<std::string> configuration_notices(const ScanContext& context, const AnalysisReport& report);

}  // namespace ravlet::mcp
