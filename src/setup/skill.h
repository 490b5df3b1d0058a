#pragma once
// The agent skill: a SKILL.md that tells the agent when and how to call our MCP tools.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/install_scope.h"
#include "util/error.h"

namespace ravlet {

// Written byte for byte, CRLF line ends included.
extern const std::string SKILL_TEMPLATE;

// Nothing when the agent has no skill directory at this level; else the summary line. A
// `skills/ravlet` whose SKILL.md is not a regular file is refused.
Expected<std::optional<std::string>> install_skill(const std::string& base, std::string_view agent_id, bool global);

// Every directory and file `install_skill` would create or write, for checking them before.
Expected<std::vector<std::string>> skill_destinations(const std::string& base, std::string_view agent_id,
                                                      bool global);

// Copies regular files and directories only; links are skipped, never followed, so nothing
// from outside `source` is copied and a link loop cannot recur forever.
Status copy_dir_recursive(const std::string& source, const std::string& destination, InstallScope scope);

}  // namespace ravlet
