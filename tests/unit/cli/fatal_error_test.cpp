/*
 * Tests format_fatal_error, which renders an Error and its context chain as the report shown when
 * the program stops. The outermost message follows "Error: ", then a "Caused by:" block lists the
 * inner messages from outer to inner. A single cause is indented four spaces with no number. Two
 * or more causes are numbered from 0 with right-aligned numbers, and continuation lines of a
 * multi-line message align under its text. Also checks with_reading_context, which wraps a failed
 * read as "reading <path>" and passes a success through.
 */
#include "cli/fatal_error.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "util/reading_context.h"
#include "support/system.h"

namespace ravlet::cli {
namespace {

// One error paired with the exact report expected for it.
struct FatalCase {
  Error error;
  std::string expected;
};

TEST(FatalErrorTest, ShowsTheMessageAndEveryCause) {
  // context() wraps an error in a new outer message, so the last context call becomes the top line
  // and the first-built error becomes the last cause.
  const std::vector<FatalCase> cases = {
      {Error("unknown term 'x'"), "Error: unknown term 'x'\n"},
      {Error("inner").context("outer"), "Error: outer\n\nCaused by:\n    inner\n"},
      {Error("root").context("middle").context("top"), "Error: top\n\nCaused by:\n    0: middle\n    1: root\n"},
      {Error("line one\nline two").context("top"), "Error: top\n\nCaused by:\n    line one\n    line two\n"},
      {Error("line one\nline two").context("middle").context("top"),
       "Error: top\n\nCaused by:\n    0: middle\n    1: line one\n       line two\n"},
      // A path's byte that is not UTF-8 never reaches the terminal raw.
      {Error("caf\xe9/a is not valid UTF-8").context("reading caf\xe9/a"),
       "Error: reading caf\uFFFD/a\n\nCaused by:\n    caf\uFFFD/a is not valid UTF-8\n"},
  };
  for (const FatalCase& fatal : cases) EXPECT_EQ(format_fatal_error(fatal.error), fatal.expected);
}

TEST(FatalErrorTest, NumbersStayRightAlignedPastNine) {
  Error error("cause 11");
  // Wraps cause 11 in causes 10 down to 0, so cause 0 is the top line and eleven causes are
  // numbered 0 to 10; the two-digit 10 shifts the single digits one column right.
  for (int i = 10; i >= 0; --i) error = std::move(error).context(fmt::format("cause {}", i));
  std::string report = format_fatal_error(error);
  EXPECT_NE(report.find("\n    9: cause 10\n   10: cause 11\n"), std::string::npos) << report;
}

TEST(FatalErrorTest, MissingFileShowsPathAndSystemError) {
  RAVLET_POSIX_ONLY("POSIX error texts; the Windows form is in the end-to-end cases' .windows files");
  const std::string path = std::string(RAVLET_SOURCE_DIR) + "/no/such/file.toml";
  // The not-found kind must survive the added context, and the report ends with the system text
  // and its OS error number.
  Expected<std::string> read = with_reading_context(platform::read_file(path), path);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is_not_found());
  EXPECT_EQ(format_fatal_error(read.error()),
            "Error: reading " + path + "\n\nCaused by:\n    No such file or directory (os error 2)\n");
}

// A success carries no error to wrap, so its value comes back as it was.
TEST(ReadingContextTest, SuccessfulReadPassesThroughUntouched) {
  Expected<std::string> read = with_reading_context(Expected<std::string>("content"), "a.toml");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "content");
}

}  // namespace
}  // namespace ravlet::cli
