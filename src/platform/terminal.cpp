/*
 * Shows an interactive list picker on standard error. select_from_list puts the terminal in raw
 * mode, draws a prompt and the items with the cursor's item highlighted, and redraws after each
 * key that read_key decodes. Enter replaces the list with a summary line and returns the index.
 * Cancel or end of input erases it and returns nothing. Each return after drawing first erases the
 * list and shows the cursor again, and raw mode ends when `raw` is destroyed.
 */
#include "platform/terminal.h"

#include <fmt/core.h>

#include "platform/system_parts.h"

namespace ravlet::platform {
namespace {

constexpr std::string_view kCursorMarker = "\u276f";
constexpr std::string_view kChosenMarker = "\u2714";

enum class Key { up, down, enter, cancel, other, end_of_input };

// Blocks for one byte: 'k', 'j' and the arrow keys move, Enter or line feed chooses, and 'q',
// Ctrl-C (byte 3) or a lone Escape cancels.
Expected<Key> read_key() {
  auto byte = detail::read_terminal_byte(-1);
  if (!byte) return std::move(byte).error();
  switch (*byte) {
    case -2: return Key::end_of_input;
    case '\r': case '\n': return Key::enter;
    case 'q': case 3: return Key::cancel;
    case 'k': return Key::up;
    case 'j': return Key::down;
    case 0x1b: break;
    default: return Key::other;
  }
  // A lone Escape cancels; an arrow key arrives as Escape, '[' or 'O', then a letter.
  auto next = detail::read_terminal_byte(50);
  if (!next) return std::move(next).error();
  // A time-out gives -1, which is neither '[' nor 'O', so a lone Escape cancels.
  if (*next != '[' && *next != 'O') return Key::cancel;
  auto letter = detail::read_terminal_byte(50);
  if (!letter) return std::move(letter).error();
  if (*letter == 'A') return Key::up;
  if (*letter == 'B') return Key::down;
  // Any other final letter of a sequence is ignored.
  return Key::other;
}

// One line for the prompt plus one for each item, which is what drawn_lines counts.
std::string draw_list(std::string_view prompt, const std::vector<std::string>& items, std::size_t cursor) {
  std::string text = fmt::format("\x1b[1;32m?\x1b[0m \x1b[1m{}\x1b[0m\n", prompt);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == cursor) {
      text += fmt::format("\x1b[36m{} {}\x1b[0m\n", kCursorMarker, items[i]);
    } else {
      text += fmt::format("  {}\n", items[i]);
    }
  }
  return text;
}

// Moves the cursor up `count` lines to the first column and clears to the end of the screen.
std::string erase_lines(std::size_t count) { return fmt::format("\x1b[{}A\r\x1b[J", count); }

}  // namespace

Expected<std::optional<std::size_t>> select_from_list(std::string_view prompt,
                                                      const std::vector<std::string>& items,
                                                      std::size_t default_index) {
  // With no items nothing is drawn, and the result is the same as a cancel.
  if (items.empty()) return std::optional<std::size_t>();
  // A default past the end falls on the last item: 7 with 3 items starts at 2.
  std::size_t cursor = default_index < items.size() ? default_index : items.size() - 1;
  auto raw = detail::RawTerminal::enter();
  if (!raw) return std::move(raw).error();
  const std::size_t drawn_lines = items.size() + 1;
  // The cursor stays hidden while the list is shown; finish shows it again.
  if (Status shown = write_stderr_checked("\x1b[?25l" + draw_list(prompt, items, cursor)); !shown) {
    return std::move(shown).error();
  }
  auto finish = [&](std::string last_words) -> Status {
    return write_stderr_checked(erase_lines(drawn_lines) + last_words + "\x1b[?25h");
  };
  for (;;) {
    auto key = read_key();
    if (!key) {
      (void)finish("");
      return std::move(key).error();
    }
    if (*key == Key::enter) {
      Status done = finish(fmt::format("\x1b[32m{}\x1b[0m \x1b[1m{}\x1b[0m \x1b[36m{}\x1b[0m\n", kChosenMarker,
                                       prompt, items[cursor]));
      if (!done) return std::move(done).error();
      return std::optional<std::size_t>(cursor);
    }
    if (*key == Key::cancel || *key == Key::end_of_input) {
      Status done = finish("");
      if (!done) return std::move(done).error();
      return std::optional<std::size_t>();
    }
    // Moves wrap: up from the first item goes to the last, and down from the last goes to the
    // first.
    if (*key == Key::up) cursor = cursor == 0 ? items.size() - 1 : cursor - 1;
    if (*key == Key::down) cursor = cursor + 1 == items.size() ? 0 : cursor + 1;
    // Other keys redraw too, leaving the list unchanged.
    if (Status redrawn = write_stderr_checked(erase_lines(drawn_lines) + draw_list(prompt, items, cursor)); !redrawn) {
      (void)finish("");
      return std::move(redrawn).error();
    }
  }
}

}  // namespace ravlet::platform
