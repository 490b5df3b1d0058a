#pragma once
// The two kinds of question `init` asks: a list to choose from and a yes/no question.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace ravlet {

// Where a yes/no question is written and its answer read; the terminal by default.
struct PromptStreams {
  std::function<Status(std::string_view)> write;
  std::function<Status()> flush;
  std::function<Expected<std::string>()> read_line;
};

PromptStreams terminal_prompt_streams();

Expected<std::size_t> prompt_select(std::string_view prompt, const std::vector<std::string>& items,
                                    std::size_t default_index);

Expected<bool> prompt_confirm(std::string_view question, bool default_yes);
Expected<bool> prompt_confirm(std::string_view question, bool default_yes, const PromptStreams& streams);

}  // namespace ravlet
