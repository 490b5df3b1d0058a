#pragma once
// The one rule by which the gate takes lines of a file for lines someone else wrote, or the agent's
// own records wrote: a hunk of theirs stands whole among them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/parse.h"

namespace ravlet::mcp {

// The lines among `candidates` of the places in `text` (its lines, the first at index 0, numbered
// from 1) where a hunk of `hunks` stands whole: the hunk's lines one after another, each as the
// text has it, two or more of them not blank, since one line like `return value` stands in many a
// file. A hunk's blank lines at its start and end are not its own: a diff may place them either
// side of a block. Where a hunk stands is told by the text alone, as the lines a diff calls changed
// around repeated lines are one choice among several. In line order, none overlapping or meeting
// another. Time and memory grow with the text and the hunks, however often either repeats a line.
std::vector<LineRange> lines_like(std::span<const std::string_view> text, std::span<const LineRange> candidates,
                                  std::span<const std::span<const std::string>> hunks);

}  // namespace ravlet::mcp
