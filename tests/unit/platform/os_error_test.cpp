#include <gtest/gtest.h>

#include "platform/os_error.h"

namespace ravlet::platform {
namespace {

// The system's own words and what the code means; the codes are the systems' numbers.
TEST(OsErrorTest, DescribesAndClassifiesTheSystemsCodes) {
  struct Case {
    int code;
    const char* text;
    bool not_found;
    bool broken_pipe;
  };
#ifdef _WIN32
  // The wording differs between Windows and wine; the code and its meaning do not.
  const Case cases[] = {
      {2, " (os error 2)", true, false},        {3, " (os error 3)", true, false},
      {5, " (os error 5)", false, false},       {109, " (os error 109)", false, true},
      {232, " (os error 232)", false, true},
  };
#else
  const Case cases[] = {
      {2, "No such file or directory (os error 2)", true, false},
      {20, "Not a directory (os error 20)", true, false},
      {13, "Permission denied (os error 13)", false, false},
      {32, "Broken pipe (os error 32)", false, true},
  };
#endif
  for (const Case& c : cases) {
    Error error = os_error(c.code);
#ifdef _WIN32
    EXPECT_TRUE(error.message().ends_with(c.text)) << error.message();
    EXPECT_GT(error.message().size(), std::string_view(c.text).size() + 3) << error.message();
#else
    EXPECT_EQ(error.message(), c.text);
#endif
    EXPECT_EQ(error.os_code(), c.code);
    EXPECT_EQ(error.is_not_found(), c.not_found) << c.code;
    EXPECT_EQ(error.is_broken_pipe(), c.broken_pipe) << c.code;
  }
}

}  // namespace
}  // namespace ravlet::platform
