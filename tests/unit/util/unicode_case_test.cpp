#include <cstdint>

#include <gtest/gtest.h>

#include "util/unicode_case.h"

namespace ravlet {
namespace {

TEST(UnicodeCaseTest, UppercaseCoversOtherAlphabets) {
  struct Case {
    char32_t code_point;
    bool upper;
  };
  const Case cases[] = {{U'A', true},       {U'Z', true},       {U'a', false},      {U'_', false},
                        {U'1', false},      {U'@', false},      {U'[', false},      {U'\u00C9', true},
                        {U'\u00E9', false}, {U'\u00D7', false}, {U'\u0394', true},  {U'\u03B4', false},
                        {U'\u0416', true},  {U'\u01C5', false}, {U'\u4E2D', false}, {U'\U0001D400', true},
                        {U'\U0010FFFF', false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_uppercase(c.code_point), c.upper) << static_cast<std::uint32_t>(c.code_point);
  }
}

}  // namespace
}  // namespace ravlet
