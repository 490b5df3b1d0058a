#pragma once
// The end-of-turn quality gate behind an agent's Stop hook: scans, keeps the findings on the
// lines the agent changed this session, lets each block a limited number of times and never
// twice in one session, and answers "{}" (stop) or a block decision. Its own failures allow.
// Each edited file is judged from the folder whose configuration holds for it, wherever the
// agent started.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mcp/arguments/tool_arguments.h"
#include "mcp/rpc/rpc.h"

namespace ravlet {
struct AnalysisReport;
}

namespace ravlet::mcp {

class GateRegistry;
struct ServerScans;

// What the Stop hook passes; values it left unsubstituted read as none.
struct GateArgs {
  std::string path;
  std::optional<std::string> session_id;
  std::optional<std::string> transcript_path;
};

extern const ToolArguments<GateArgs> kGateArguments;

// `gate` is the server's memory of how often each finding was shown.
RpcOutcome handle_gate_tool(ServerScans& scans, GateRegistry& gate, const GateArgs& args);

// The descriptions of all findings, dead code first, the first `n` joined with "; ".
std::string top_findings_text(const AnalysisReport& report, std::size_t n);
// Of several reports, section by section: each section of every report before the next section.
std::string top_findings_text(std::span<const AnalysisReport* const> reports, std::size_t n);

struct GateBlockParts {
  std::uint64_t left = 0;
  std::uint64_t deferred = 0;
  std::uint64_t limit = 0;
  std::vector<std::string> regressions;
  std::string top_findings;
  // The command line's lines for the notices that change what the gate hides (a configuration
  // set aside, accept texts that hide nothing), told to the user.
  std::optional<std::string> configuration_notice;
  // Told the agent after the other notes when the gate guessed which copy of a text, or which
  // lines of a file, were its.
  std::optional<std::string> placement_note;
  // Told after that when the scans could not read or parse a file the agent edited.
  std::optional<std::string> unjudged_note;
};

// {"decision":"block","reason":...,"systemMessage":...}, compact; "systemMessage" only with a
// configuration notice.
std::string gate_block_decision(const GateBlockParts& parts);

}  // namespace ravlet::mcp
