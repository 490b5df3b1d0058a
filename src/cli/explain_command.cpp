/*
 * Prints finding explanations, either all of them or the one for a given term, each as a title
 * line with the term in parentheses and the text on an indented second line. The first failed
 * write stops the output and its error is returned. print_explanations runs the work inside
 * platform::out_of_memory_as_error.
 */
#include "cli/explain_command.h"

#include <fmt/core.h>

#include "findings/explanation.h"
#include "platform/input_limit.h"
#include "platform/stdout_line.h"

namespace ravlet::cli {
namespace {

std::string explanation_text(const Explanation& explanation) {
  return fmt::format("{} ({})\n  {}", explanation.title, explanation.term, explanation.explanation);
}

Expected<int> print_explanations_of(const std::optional<std::string>& term) {
  if (!term) {
    for (const Explanation& explanation : all_explanations()) {
      if (Status printed = print_stdout_line(explanation_text(explanation)); !printed)
        return std::move(printed).error();
      if (Status printed = print_stdout_line(""); !printed) return std::move(printed).error();
    }
    return 0;
  }
  std::optional<Explanation> found = explanation_for_term(*term);
  // The error lists every known term joined by ", " in all_explanations order, so it grows with
  // new explanations without changes here.
  if (!found) {
    std::string known;
    for (const Explanation& explanation : all_explanations()) {
      if (!known.empty()) known += ", ";
      known += explanation.term;
    }
    return Error::format("unknown term '{}'. Known: {}", *term, known);
  }
  if (Status printed = print_stdout_line(explanation_text(*found)); !printed) return std::move(printed).error();
  return 0;
}

}  // namespace

Expected<int> print_explanations(const std::optional<std::string>& term) {
  return platform::out_of_memory_as_error([&] { return print_explanations_of(term); });
}

}  // namespace ravlet::cli
