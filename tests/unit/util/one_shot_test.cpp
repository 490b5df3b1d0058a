#include "util/one_shot.h"

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

namespace ravlet {
namespace {

// A long-running process must free what it hands over at once; a one-shot one keeps it.
TEST(OneShot, ReleasesAtOnceUnlessTheProcessIsOneShot) {
  auto value = std::make_shared<int>(7);
  release_or_park(std::shared_ptr<int>(value));
  EXPECT_EQ(value.use_count(), 1);

  // Marking is for the whole process, so that half runs in a child of its own.
  EXPECT_EXIT(
      {
        mark_one_shot_process();
        auto kept = std::make_shared<int>(7);
        release_or_park(std::shared_ptr<int>(kept));
        std::exit(kept.use_count() == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ravlet
