/*
 * Gives each function the count of comment lines it contains in a single sweep. Functions and
 * comments are put in start-line order. Functions join an active list as the sweep passes their
 * first line, and each comment's lines go to the active function that started latest. An empty
 * list of either kind returns early and leaves every `comment_lines` as it was.
 */
#include "profiles/comments.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace ravlet {

void attach_comments_to_functions(SourceFacts& facts) {
  std::vector<FunctionFacts>& functions = facts.functions;
  const std::vector<LineSpan>& comments = facts.comment_spans;
  if (comments.empty() || functions.empty()) return;

  // Enclosing functions come before the functions that start on their line.
  std::vector<std::size_t> function_order(functions.size());
  std::iota(function_order.begin(), function_order.end(), 0);
  // Ties on the start line put the longer function first, so among functions that start on one
  // line the one pushed last is the nested one.
  std::stable_sort(function_order.begin(), function_order.end(), [&](std::size_t a, std::size_t b) {
    if (functions[a].start_line != functions[b].start_line) return functions[a].start_line < functions[b].start_line;
    return functions[a].end_line > functions[b].end_line;
  });
  std::vector<std::size_t> comment_order(comments.size());
  std::iota(comment_order.begin(), comment_order.end(), 0);
  std::stable_sort(comment_order.begin(), comment_order.end(),
                   [&](std::size_t a, std::size_t b) { return comments[a].start_line < comments[b].start_line; });

  std::vector<std::uint64_t> counts(functions.size(), 0);
  std::vector<std::size_t> active;
  std::size_t cursor = 0;
  for (std::size_t comment_index : comment_order) {
    const LineSpan& comment = comments[comment_index];
    // A function becomes active once its first line is at or above the comment's first line, so a
    // comment on a function's own first line counts for it.
    while (cursor < function_order.size() && functions[function_order[cursor]].start_line <= comment.start_line) {
      active.push_back(function_order[cursor++]);
    }
    if (active.empty()) continue;
    // Comments come in line order, so a function that ended before this one never returns.
    std::erase_if(active, [&](std::size_t f) { return functions[f].end_line < comment.end_line; });
    if (active.empty()) continue;
    std::size_t innermost = active.front();
    for (std::size_t f : active) {
      if (functions[f].start_line >= functions[innermost].start_line) innermost = f;
    }
    counts[innermost] += comment.end_line - comment.start_line + 1;
  }
  for (std::size_t i = 0; i < functions.size(); ++i) functions[i].comment_lines = counts[i];
}

}  // namespace ravlet
