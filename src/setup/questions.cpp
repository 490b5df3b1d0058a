/*
 * Asks the user questions on the terminal. prompt_select hands a list to the platform's selection
 * prompt and turns a cancelled choice into an error. prompt_confirm writes a yes/no question,
 * reads one line and parses the answer. The confirmation goes through a PromptStreams of three
 * callbacks, so the same parsing serves the terminal (stderr and stdin) or any streams passed in.
 */
#include "setup/questions.h"

#include "platform/console.h"
#include "platform/terminal.h"
#include "util/unicode_case.h"
#include "util/utf8_text.h"

namespace ravlet {

PromptStreams terminal_prompt_streams() {
  return PromptStreams{
      [](std::string_view text) { return platform::write_stderr_checked(text); },
      [] { return platform::flush_stderr(); },
      [] { return platform::read_stdin_line(); },
  };
}

Expected<std::size_t> prompt_select(std::string_view prompt, const std::vector<std::string>& items,
                                    std::size_t default_index) {
  // Both must be terminals: the prompt is drawn on stderr and keys are read from stdin.
  if (!platform::stdin_is_terminal() || !platform::stderr_is_terminal()) {
    return Error("interactive selection requires a TTY");
  }
  auto chosen = platform::select_from_list(prompt, items, default_index);
  if (!chosen) return std::move(chosen).error().context("showing selection prompt");
  // An empty optional from the platform means the user cancelled, which is reported as an error.
  if (!*chosen) return Error("selection cancelled");
  return **chosen;
}

Expected<bool> prompt_confirm(std::string_view question, bool default_yes) {
  return prompt_confirm(question, default_yes, terminal_prompt_streams());
}

Expected<bool> prompt_confirm(std::string_view question, bool default_yes, const PromptStreams& streams) {
  // The capital letter shows the default that an empty answer takes.
  const std::string_view suffix = default_yes ? "[Y/n]" : "[y/N]";
  if (Status written = streams.write(fmt::format("\n{} {} ", question, suffix)); !written) {
    return std::move(written).error().context("writing prompt");
  }
  if (Status flushed = streams.flush(); !flushed) return std::move(flushed).error().context("flushing prompt");
  auto line = streams.read_line();
  if (!line) return std::move(line).error().context("reading answer");
  // The answer is trimmed and lowercased, so " YES " counts as yes. Pressing Enter alone returns
  // default_yes.
  const std::string answer = lowercase_ascii(trim_white_space(*line));
  if (answer.empty()) return default_yes;
  if (answer == "y" || answer == "yes") return true;
  if (answer == "n" || answer == "no") return false;
  // Any other answer is returned as an error; the question is not asked again.
  return Error::format("expected y or n, got '{}'", answer);
}

}  // namespace ravlet
