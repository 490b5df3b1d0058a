// Reading files of a scanned tree and inputs that could be endless.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>


#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/replace_file.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet::platform {
namespace {

using testing::TempDir;

// Opening a named pipe for reading would wait for a writer, and a device may never end: the
// reader refuses both without blocking, whether named directly or through a link.
TEST(RegularFileReading, RefusesWhatIsNotARegularFile) {
  RAVLET_POSIX_ONLY("no named pipes or device links in the Windows file system; see RefusesADevice");
  TempDir dir;
  ASSERT_TRUE(testing::make_fifo(dir / "pipe.py"));
  std::filesystem::create_symlink("/dev/zero", dir / "zero.py");
  std::filesystem::create_symlink(dir / "pipe.py", dir / "to-pipe.py");
  struct Case {
    std::string path;
    std::string message;
    FileType type;
  };
  const Case cases[] = {
      {dir / "pipe.py", "not a regular file (named pipe)", FileType::fifo},
      {dir / "to-pipe.py", "not a regular file (named pipe)", FileType::fifo},
      {dir / "zero.py", "not a regular file (character device)", FileType::character_device},
  };
  for (const Case& c : cases) {
    Expected<std::string> read = read_regular_file(c.path);
    ASSERT_FALSE(read) << c.path;
    EXPECT_EQ(read.error().chain(), c.message);
    EXPECT_EQ(refused_file_type(read.error()), c.type);
    EXPECT_EQ(skipped_file_message(c.type), c.message + "; skipped");
  }
}

// The Windows counterpart: a device opens as one, which is refused before a byte is read.
TEST(RegularFileReading, RefusesADevice) {
#ifdef _WIN32
  Expected<std::string> read = read_regular_file("\\\\.\\NUL");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().chain(), "not a regular file (character device)");
  EXPECT_EQ(refused_file_type(read.error()), FileType::character_device);
#else
  Expected<std::string> read = read_regular_file("/dev/null");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().chain(), "not a regular file (character device)");
#endif
}

TEST(RegularFileReading, ReadsUpToTheLimit) {
  TempDir dir;
  dir.write("a.py", "0123456789");
  EXPECT_EQ(read_regular_file(dir / "a.py", 10).value(), "0123456789");
  Expected<std::string> over = read_regular_file(dir / "a.py", 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().chain(), "input exceeds the limit of 9 bytes");
  EXPECT_EQ(refused_file_type(over.error()), std::nullopt);
  // A reader that may set an input aside tells it by its kind, however wrapped.
  EXPECT_TRUE(std::move(over).context("reading a.py").error().is_input_too_large());
  Expected<std::string> missing = read_regular_file(dir / "gone.py");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_FALSE(missing.error().is_input_too_large());
  EXPECT_EQ(refused_file_type(missing.error()), std::nullopt);
}

// Paths longer than the old 260-character limit of Windows work like any other.
TEST(LongPaths, AreCreatedWrittenListedAndRead) {
  TempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 400) deep += "/a-folder-with-a-long-enough-name";
  ASSERT_TRUE(create_directories(deep));
  const std::string file = deep + "/module.py";
  ASSERT_TRUE(replace_file(file, "x = 1\n"));
  EXPECT_EQ(read_regular_file(file).value(), "x = 1\n");
  Expected<std::vector<DirectoryEntry>> listed = list_directory(deep);
  ASSERT_TRUE(listed) << listed.error().chain();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "module.py");
  EXPECT_EQ(file_type(file, false).value(), FileType::regular);
}

// Names are passed to the system exactly as listed: "pkg." and "pkg " are folders of their own
// beside "pkg", and "nul.py" in a tree is a file, not a device. (wine opens a file named "con"
// as its console even so, which Windows does not.)
TEST(ExactNames, TrailingDotsSpacesAndDeviceNamesStayNames) {
  TempDir dir;
  const std::string folders[] = {"pkg", "pkg.", "pkg "};
  for (const std::string& folder : folders) {
    ASSERT_TRUE(create_directories(dir / folder)) << folder;
    ASSERT_TRUE(replace_file(dir / (folder + "/nul.py"), "in " + folder)) << folder;
  }
  Expected<std::vector<DirectoryEntry>> listed = list_directory(dir.path());
  ASSERT_TRUE(listed) << listed.error().chain();
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : *listed) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pkg", "pkg ", "pkg."}));
  for (const std::string& folder : folders) {
    EXPECT_EQ(read_regular_file(dir / (folder + "/nul.py")).value(), "in " + folder) << folder;
    EXPECT_EQ(file_type(dir / folder, false).value(), FileType::directory) << folder;
    const std::string absolute = absolute_path(dir / (folder + "/./nul.py")).value();
    EXPECT_TRUE(absolute.ends_with(platform_path_spelling("/" + folder + "/nul.py"))) << absolute;
  }
}

// A file named by the user may be a pipe (a shell's process substitution), but not endless.
TEST(NamedFileReading, EndsAnEndlessInputAtTheLimit) {
  RAVLET_POSIX_ONLY("Windows has no endless device to read");
  Expected<std::string> zero = read_file("/dev/zero", std::size_t{1} << 20);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().chain(), "input exceeds the limit of 1 MiB (1048576 bytes)");
}

}  // namespace
}  // namespace ravlet::platform
