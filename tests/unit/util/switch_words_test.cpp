/*
 * Checks that switch_position accepts 1, true, yes and on as true and 0, false, no and off as
 * false in any ASCII case. Anything else gives nullopt, including padded, empty, other-digit and
 * non-ASCII input.
 */
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "util/switch_words.h"

namespace ravlet {
namespace {

TEST(SwitchWordsTest, ReadsTheEightWordsInAnyAsciiCase) {
  struct Case {
    std::string_view word;
    std::optional<bool> position;
  };
  const Case cases[] = {
      {"1", true},
      {"TRUE", true},
      {"Yes", true},
      {"on", true},
      {"0", false},
      {"false", false},
      {"NO", false},
      {"Off", false},
      {" true", std::nullopt},
      {"on\n", std::nullopt},
      {"", std::nullopt},
      {"2", std::nullopt},
      {"\xef\xbc\xaf\xef\xbc\xae", std::nullopt},  // "ON" in fullwidth letters
  };
  for (const Case& c : cases) EXPECT_EQ(switch_position(c.word), c.position) << "'" << c.word << "'";
}

}  // namespace
}  // namespace ravlet
