/*
 * Checks the repeated_iteration rule of detect_loop_smells on one function whose loop_call_facts
 * are built by hand. iteration() makes a pass over a named collection at a line, using branch_line
 * as its scope, and method_call() makes a call on a receiver. repeated_iterations() runs the whole
 * loop detector and keeps only repeated_iteration findings, so other loop rules cannot disturb the
 * expected lines.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "smells/run_detector.h"

namespace ravlet {
namespace {

// Name and method are fixed as sorted; only the receiver, the line and the branch_line scope vary
// between passes.
CallSite iteration(std::string collection, std::uint64_t line, std::uint64_t branch_line) {
  CallSite site;
  site.name = "sorted";
  site.method = "sorted";
  site.receiver = std::move(collection);
  site.line = line;
  site.branch_line = branch_line;
  return site;
}

CallSite method_call(std::string receiver, std::string method, std::uint64_t line) {
  CallSite site;
  site.receiver = std::move(receiver);
  site.method = std::move(method);
  site.name = site.receiver + "." + site.method;
  site.line = line;
  site.is_method_call = true;
  return site;
}

std::vector<SmellFinding> repeated_iterations(const FunctionFacts& function) {
  SourceFacts facts;
  facts.functions = {function};
  std::vector<SmellFinding> findings = testing::run_file_detector(detect_loop_smells, facts);
  std::erase_if(findings, [](const SmellFinding& f) { return f.kind != SmellKind::repeated_iteration; });
  return findings;
}

// Two or more passes over the same non-empty name within one branch_line scope give one finding at
// their lowest line. A mutating call on that collection strictly between the first and last pass
// cancels the finding. Calls on a pass's own line, read-only calls such as get, and calls on other
// collections do not cancel it.
TEST(LoopPerformanceTest, RepeatedIterationGroupsAndMutationsBetweenPasses) {
  struct Case {
    const char* what;
    std::vector<CallSite> iterations;
    std::vector<CallSite> calls;
    std::vector<std::uint64_t> lines;  // line of each expected finding, in order
  };
  const Case cases[] = {
      {"two passes in one scope", {iteration("items", 10, 0), iteration("items", 14, 0)}, {}, {10}},
      {"append between the passes", {iteration("items", 10, 0), iteration("items", 14, 0)},
       {method_call("items", "append", 12)}, {}},
      {"append on the first pass's line", {iteration("items", 10, 0), iteration("items", 14, 0)},
       {method_call("items", "append", 10)}, {10}},
      {"append on the last pass's line", {iteration("items", 10, 0), iteration("items", 14, 0)},
       {method_call("items", "append", 14)}, {10}},
      {"read-only call between", {iteration("items", 10, 0), iteration("items", 14, 0)},
       {method_call("items", "get", 12)}, {10}},
      {"other collection mutated", {iteration("items", 10, 0), iteration("items", 14, 0)},
       {method_call("others", "clear", 12)}, {10}},
      {"different scopes", {iteration("items", 10, 0), iteration("items", 14, 12)}, {}, {}},
      {"unnamed collection", {iteration("", 10, 0), iteration("", 14, 0)}, {}, {}},
      {"groups by name then scope", {iteration("zs", 3, 0), iteration("as", 5, 4), iteration("zs", 6, 0),
                                     iteration("as", 7, 4), iteration("as", 2, 1), iteration("as", 8, 1)},
       {}, {2, 5, 3}},
  };
  for (const Case& c : cases) {
    FunctionFacts function;
    function.name = "f";
    function.loop_call_facts.iteration_calls = c.iterations;
    function.loop_call_facts.calls = c.calls;
    std::vector<std::uint64_t> lines;
    for (const SmellFinding& finding : repeated_iterations(function)) lines.push_back(finding.line);
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

}  // namespace
}  // namespace ravlet
