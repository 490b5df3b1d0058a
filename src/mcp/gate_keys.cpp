/*
 * Builds a readable string key for each kind of finding from its kind, file, line span and names,
 * so the gate can tell one finding at one place from another across scans. collect_report_keys
 * gathers the keys of a whole report into a set. Findings that list several places (cycle edges,
 * clone occurrences) get keys joined from pieces sorted byte-wise. File paths pass through
 * decode_utf8_lossy, so paths whose bytes are not valid UTF-8 still give text.
 */
#include "mcp/gate_keys.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "reporter/report.h"
#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

// Pieces sorted byte-wise, so the key does not depend on the order the finding lists them in.
std::string join_sorted(std::string prefix, std::vector<std::string> pieces) {
  // Sorting before joining makes the same pieces in any order give one key; duplicate pieces stay,
  // so an edge listed twice gives a different key.
  std::sort(pieces.begin(), pieces.end());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The separator goes only between pieces: pieces a and b after "cycles|" give "cycles|a|b",
    // and no pieces give the prefix alone.
    if (i > 0) prefix += '|';
    prefix += pieces[i];
  }
  return prefix;
}

}  // namespace

std::string cycle_finding_key(const CycleFinding& finding) {
  std::vector<std::string> pieces;
  pieces.reserve(finding.edges.size());
  for (const CycleEdge& edge : finding.edges) {
    // Each edge becomes file:line:from>to, for example src/a.cpp:12:core>ui.
    pieces.push_back(
        fmt::format("{}:{}:{}>{}", decode_utf8_lossy(edge.file), edge.line, edge.from_module, edge.to_module));
  }
  return join_sorted("cycles|", std::move(pieces));
}

std::string dead_code_finding_key(const DeadCodeFinding& finding) {
  return fmt::format("dead_code/{}|{}:{}|{}::{}", symbol_kind_name(finding.kind), decode_utf8_lossy(finding.file),
                     finding.line, finding.module, finding.symbol);
}

std::string boundary_finding_key(const BoundaryViolation& finding) {
  return fmt::format("boundaries|{}:{}|{}>{}|{}", decode_utf8_lossy(finding.file), finding.line, finding.from_module,
                     finding.to_module, finding.rule);
}

std::string duplication_finding_key(const CloneGroup& finding) {
  std::vector<std::string> pieces;
  pieces.reserve(finding.occurrences.size());
  for (const CloneOccurrence& occurrence : finding.occurrences) {
    pieces.push_back(
        fmt::format("{}:{}-{}", decode_utf8_lossy(occurrence.file), occurrence.start_row, occurrence.end_row));
  }
  // The token length sits in the prefix, so groups at the same places with different token lengths
  // get different keys.
  return join_sorted(fmt::format("duplication|tokens:{}|", finding.token_length), std::move(pieces));
}

std::string smell_finding_key(const SmellFinding& finding) {
  return fmt::format("smells/{}|{}:{}-{}|{}", smell_kind_name(finding.kind), decode_utf8_lossy(finding.file),
                     finding.line, std::max(finding.line, finding.end_line), finding.symbol);
}

std::unordered_set<std::string> collect_report_keys(const AnalysisReport& report) {
  // Findings that share a key collapse into one element, so the set can be smaller than the
  // report's finding count.
  std::unordered_set<std::string> keys;
  for (const CycleFinding& finding : report.cycles) keys.insert(cycle_finding_key(finding));
  for (const DeadCodeFinding& finding : report.dead_code) keys.insert(dead_code_finding_key(finding));
  for (const BoundaryViolation& finding : report.boundaries) keys.insert(boundary_finding_key(finding));
  for (const CloneGroup& finding : report.duplication) keys.insert(duplication_finding_key(finding));
  for (const SmellFinding& finding : report.smells) keys.insert(smell_finding_key(finding));
  return keys;
}

}  // namespace ravlet::mcp
