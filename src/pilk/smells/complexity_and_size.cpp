/*
 * Reports functions whose cyclomatic or cognitive complexity, line span, comment share or nested
 * size passes the thresholds of the file's language, and classes with too many methods. Complexity
 * findings escalate to must_fix beyond twice their limit; the size findings stay at warning or
 * advisory. Each function's findings are appended in a fixed order, then the class findings
 * follow.
 */
#include <fmt/format.h>

#include "pilk/smells/detectors.h"
#include "pilk/smells/rule_helpers.h"

namespace ravlet {
namespace {

// Complexity up to twice its limit still only warns. Only called above the limit; written
// without doubling so a huge configured limit cannot wrap.
ActionLevel complexity_level(std::uint64_t value, std::uint64_t threshold) {
  // With threshold 10, a value of 20 gives 10 <= 10 and warns; a value of 21 gives 11 and is
  // must_fix.
  return value - threshold <= threshold ? ActionLevel::warning : ActionLevel::must_fix;
}

std::uint64_t line_span(const FunctionFacts& function) {
  // Line ranges are inclusive, and an end before the start counts as one line rather than wrapping
  // to a huge span.
  if (function.end_line < function.start_line) return 1;
  return function.end_line - function.start_line + 1;
}

}  // namespace

void detect_complexity_smells(const SmellContext& context, std::vector<SmellFinding>& findings) {
  const Smells& smells = context.settings;
  for (const FunctionFacts& function : context.facts.functions) {
    // A function with no branches scores 1.
    std::uint64_t cyclomatic = function.branch_count + 1;
    if (smells.cyclomatic_complexity && cyclomatic > smells.max_cyclomatic) {
      findings.push_back(SmellFinding::make(
          SmellKind::high_complexity,
          fmt::format("cyclomatic complexity {} (threshold {})", cyclomatic, smells.max_cyclomatic), context.path,
          function.start_line, context.symbol(function), complexity_level(cyclomatic, smells.max_cyclomatic),
          low32(cyclomatic), low32(smells.max_cyclomatic)));
    }
    std::uint64_t cognitive = function.cognitive_complexity;
    // Unlike cyclomatic complexity, this check has no on/off flag; only the threshold governs it.
    if (cognitive > smells.max_cognitive) {
      findings.push_back(SmellFinding::make(
          SmellKind::high_cognitive_complexity,
          fmt::format("cognitive complexity {} (threshold {})", cognitive, smells.max_cognitive), context.path,
          function.start_line, context.symbol(function), complexity_level(cognitive, smells.max_cognitive),
          low32(cognitive), low32(smells.max_cognitive)));
    }
  }
}

void detect_size_smells(const SmellContext& context, std::vector<SmellFinding>& findings) {
  const Smells& smells = context.settings;
  for (const FunctionFacts& function : context.facts.functions) {
    std::uint64_t span = line_span(function);
    if (smells.long_function && span > smells.max_function_lines) {
      findings.push_back(SmellFinding::make(
          SmellKind::long_function, fmt::format("{} lines (threshold {})", span, smells.max_function_lines),
          context.path, function.start_line, context.symbol(function), ActionLevel::warning, low32(span),
          low32(smells.max_function_lines)));
    }
    // Functions with fewer comment lines than the minimum are never judged by ratio, so one
    // comment in a three-line function is not flagged.
    if (smells.narrating_code && function.comment_lines >= smells.min_comment_lines) {
      // Rounds the percentage up: 3 comment lines in a 7-line span give (300 + 6) / 7 = 43. The
      // span is at least 1, so the division cannot be by zero.
      std::uint64_t ratio = (function.comment_lines * 100 + span - 1) / span;
      if (ratio > smells.max_comment_ratio_percent) {
        findings.push_back(SmellFinding::make(
            SmellKind::narrating_code,
            fmt::format("{} comment line(s), {}% of function (threshold {}%) — prefer clearer names or extracted "
                        "helpers unless the comment explains why",
                        function.comment_lines, ratio, smells.max_comment_ratio_percent),
            context.path, function.start_line, context.symbol(function), ActionLevel::advisory, low32(ratio),
            low32(smells.max_comment_ratio_percent)));
      }
    }
    // A nested limit of 0 turns this check off.
    if (smells.max_nested_function_lines != 0 && function.is_nested && span > smells.max_nested_function_lines) {
      findings.push_back(SmellFinding::make(
          SmellKind::heavy_nested_function,
          fmt::format("nested function inside `{0}` spans {1} lines — not a simple wrapper; it cannot be unit-tested "
                      "in isolation (only reachable through `{0}`), so extract it to module/class level",
                      function.enclosing_function, span),
          context.path, function.start_line, context.symbol(function), ActionLevel::warning, low32(span),
          low32(smells.max_nested_function_lines)));
    }
  }
  // The class check is gated on its own, and it returns only after every function finding has been
  // added.
  if (!smells.large_class) return;
  for (const ClassFacts& class_facts : context.facts.classes) {
    std::uint64_t count = class_facts.methods.size();
    // A class with exactly the limit of methods passes.
    if (count <= smells.max_class_methods) continue;
    findings.push_back(SmellFinding::make(
        SmellKind::large_class, fmt::format("{} methods (threshold {})", count, smells.max_class_methods),
        context.path, class_facts.start_line, context.symbol(class_facts), ActionLevel::warning, low32(count),
        low32(smells.max_class_methods)));
  }
}

}  // namespace ravlet
