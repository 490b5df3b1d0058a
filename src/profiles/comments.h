#pragma once

#include "profiles/source_facts.h"

namespace ravlet {

// Gives each comment's lines to the innermost function whose lines contain it and stores the
// totals in `comment_lines`; comments outside every function count nowhere.
void attach_comments_to_functions(SourceFacts& facts);

}  // namespace ravlet
