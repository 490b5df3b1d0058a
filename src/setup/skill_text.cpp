/*
 * Builds SKILL_TEMPLATE, the Ravlet skill text written for agents, once during static
 * initialisation. kSkillText is a raw string literal, so its backticks, quotes, pipes and '#' need
 * no escaping. fmt::format fills its named brace fields with the MCP tool names from
 * mcp/rpc/tool_names.h. Each field in the text must have a matching fmt::arg, and any brace meant
 * literally must be doubled, `{{` or `}}`, or formatting fails. The text holds no braces other
 * than the six fields. Formatting runs before with_crlf, so the tool names go in first and the
 * line-ending change covers the whole result.
 */
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "mcp/rpc/tool_names.h"
#include "setup/skill.h"

namespace ravlet {
namespace {

// Kept here with line feeds; the agent gets carriage return and line feed. The tools are named
// where the braces say, as the server lists them.
constexpr std::string_view kSkillText = R"SKILL(---
name: ravlet
description: >-
  Use the Ravlet MCP server when checking a codebase for structural
  duplication, dead code candidates, circular imports, boundary violations or
  design smells. Use it after a full edit turn to verify that newly written
  code is structurally correct. Also use it when the user says "find duplicate
  code", "audit this project", "check dead code", "detect cycles", "enforce
  boundaries", "run Ravlet" or "check this change". Do not use it for per-file
  lint or type issues; those belong to the language's linter and type-checker.
---

# Ravlet

Ravlet finds project-level maintainability problems that linters and
type-checkers usually cannot see across files. It analyses Python code only.

| Area | Output key | What to do with it |
|---|---|---|
| Duplication | `duplication` | Prefer reuse or extraction when the block is real code, not tests or fixtures. |
| Cycles | `cycles` | A load-time architecture risk: break one import edge. |
| Boundaries | `boundaries` | Enforce the rule in `ravlet.toml`; do not ignore it unless the rule is wrong. |
| Dead code | `dead_code` | High confidence is actionable; Medium needs review. |
| Smells | `smells` | Advisory design pressure: lead with high-impact findings. |

## Use The MCP

Ravlet is an agent-facing MCP integration. Use the available MCP tools
directly. Always pass an absolute repository root as `path` unless the user
explicitly asks for a partial scan.

## MCP Tools

- `{scan_tool}`: analyses duplication, dead code, cycles, boundary violations
  and smells. Diff-focused by default: it reports the findings touched by the
  current uncommitted changes while the full graph is analysed. Pass
  `diff=false` for an explicit full-repository audit.
- `{summary_tool}`: only when the user asks to tune thresholds or
  configuration. Summarise the noisiest rules and offer concrete changes
  before editing configuration files.
- `{gate_tool}`: the end-of-turn quality gate for agent hooks; not for ordinary
  direct calls.
- `{explain_tool}`: defines a pillar or smell kind in plain English.
- `{report_tool}`: summarises the local-only usage metrics, when the user asks
  how Ravlet helped or before a commit.
- `{triage_tool}`: records the user's explicit verdict on a finding. Never call
  it unless the user classifies a finding as debt, false positive or cleared.
  Name the finding in `match` by a piece of its label (a smell's
  `file::symbol`, a dead-code `module::symbol`, a clone group's `#` and
  `copy`, as in `#2e21810f`), or one clone group by one of its copies,
  `file:start_row-end_row`.

## Running Analysis

Call `{scan_tool}` with `path` set to the absolute repository root. Omit `diff`
for the default diff-focused scan, or pass `diff=false` for a full audit. Use
`limit` to cap each pillar's returned findings when context is tight. Use
`threshold` only when the user asks for a different duplication token
threshold.

After each edit turn, call `{scan_tool}` and report only the findings that touch
the current change, unless the user asked for a full audit.

## Reading Results

The JSON is the answer's last text item; items before it, when present, say
that the configuration was set aside (the built-in defaults ran instead), that
an `[accept]` text hides nothing (a copy's place, with the label to write
instead, or a text holding a control character), that `path` is below the
repository's top, or name files whose names are not UTF-8, or changed files
the scan could not read or parse. Tell the user about an `[accept]` text that
hides nothing: the findings it was meant to hide are back in the answer. A
changed file the scan could not read shows no finding: do not report it as
clean. The JSON holds `meta` and the five finding lists, and no totals: a list
cut by `limit` does not say how many findings it left out. The `meta` fields:
- `mode`: `full` or `diff`.
- `boundaries_configured`: `false` means boundaries were not checked.
- `unmatched_boundary_rules`: present only when a boundary rule matches no
  module; its pattern probably needs fixing.

Dead-code confidence:

- `High`: the module is reachable and the symbol is not referenced; usually
  safe to remove after a quick domain check.
- `Medium`: the module is imported plainly; attribute access may hide usage.

Symbols of a module that nothing imports (possibly a script or framework entry
point) are never reported. Do not present Medium findings as guaranteed
deletion work; present them as review candidates.

## Agent Guidance

- Lead with reliable signals: boundary violations, cycles, high-confidence dead
  code and large duplication classes.
- For smells, explain why the finding matters in this codebase before
  recommending a refactor.
- Prefer adding framework entry points or boundary rules to the configuration
  over suppressing findings in source.
- Use `{summary_tool}` when the user explicitly asks to tune noisy
  rules.
- Do not use Ravlet for unused local variables, per-file unused imports,
  formatting or type errors; those belong to tools such as ruff, ESLint,
  TypeScript, ty, mypy or the language compiler.
)SKILL";

// Puts a carriage return before every line feed and copies all other bytes unchanged. For example,
// "a\nb\n" becomes "a\r\nb\r\n". The input must hold bare line feeds only: a "\r\n" already
// present would become "\r\r\n". kSkillText is written with line feeds alone.
std::string with_crlf(std::string_view text) {
  std::string out;
  // Reserves one extra byte per 40 bytes of text, so 4000 bytes reserve 4100. Text with more line
  // feeds than that just grows the string as it goes, and the result stays the same.
  out.reserve(text.size() + text.size() / 40);
  for (char c : text) {
    // The carriage return goes in before the line feed itself is appended, which gives the CRLF
    // order.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// A namespace-scope const built by dynamic initialisation. C++ leaves the initialisation order
// between files unspecified, so code that runs during another file's static initialisation may
// read it before it is built. After main starts it always holds the finished CRLF text that
// install_skill writes byte for byte.
const std::string SKILL_TEMPLATE = with_crlf(fmt::format(
    kSkillText, fmt::arg("scan_tool", mcp::kScanToolName), fmt::arg("summary_tool", mcp::kConfigurationSummaryToolName),
    fmt::arg("gate_tool", mcp::kGateToolName), fmt::arg("explain_tool", mcp::kExplainToolName),
    fmt::arg("report_tool", mcp::kValueReportToolName), fmt::arg("triage_tool", mcp::kTriageToolName)));

}  // namespace ravlet
