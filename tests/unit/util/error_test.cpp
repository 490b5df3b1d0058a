/*
 * Tests for Error and Expected. Each context call wraps a new outermost message, causes lists the
 * inner ones, and chain joins them all with ": ". An OS error keeps its code and failure kind
 * under added contexts, and Expected::context rewrites only a failed value.
 */
#include <gtest/gtest.h>

#include "util/error.h"

namespace ravlet {
namespace {

TEST(ErrorTest, ChainListsContextsOutermostFirst) {
  // The first text is the innermost cause; "loading", added last, becomes the message.
  Error error = Error("No such file or directory (os error 2)").context("reading a.toml").context("loading");
  EXPECT_EQ(error.message(), "loading");
  EXPECT_EQ(error.causes(), (std::vector<std::string>{"reading a.toml", "No such file or directory (os error 2)"}));
  EXPECT_EQ(error.chain(), "loading: reading a.toml: No such file or directory (os error 2)");
}

TEST(ErrorTest, OsErrorKeepsItsKindThroughContexts) {
  Error error = Error::from_os(2, "No such file or directory", Error::OsFailure::not_found).context("reading x");
  EXPECT_EQ(error.causes().back(), "No such file or directory (os error 2)");
  EXPECT_EQ(error.os_code(), 2);
  EXPECT_TRUE(error.is_not_found());
  EXPECT_FALSE(error.is_broken_pipe());
  Error pipe = Error::from_os(32, "Broken pipe", Error::OsFailure::broken_pipe);
  EXPECT_FALSE(pipe.is_not_found());
  EXPECT_TRUE(pipe.is_broken_pipe());
  EXPECT_FALSE(Error("plain").is_not_found());
}

TEST(ExpectedTest, ContextOnlyTouchesErrors) {
  Expected<int> good = 3;
  // A good value passes through unchanged, and its context text is never used.
  EXPECT_EQ(*std::move(good).context("never shown"), 3);
  Expected<int> bad = Error("inner");
  Expected<int> wrapped = std::move(bad).context("outer");
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().chain(), "outer: inner");
  Status status = Error("x");
  EXPECT_EQ(std::move(status).context("y").error().chain(), "y: x");
}

}  // namespace
}  // namespace ravlet
