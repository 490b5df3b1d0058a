#pragma once
// The Codex agent keeps its MCP servers in TOML.

#include <string>

#include "setup/install_scope.h"
#include "util/error.h"

namespace ravlet {

// Sets `[mcp_servers.ravlet]`, leaving every other table, comment and blank line as it was.
Status codex_register_mcp_server(const std::string& path, const std::string& executable, InstallScope scope);

// The edit itself, on the document's text.
Expected<std::string> codex_with_mcp_server(const std::string& text, const std::string& path,
                                            const std::string& executable);

}  // namespace ravlet
