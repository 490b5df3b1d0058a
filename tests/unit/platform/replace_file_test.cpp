// Whole-file rewrites: what the new file keeps of the one it replaces, and what killed writers
// leave behind.

#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
// Declared here rather than through windows.h, whose macros would rename names of the other tests
// that share this binary's translation unit.
extern "C" __declspec(dllimport) unsigned long __stdcall GetFileAttributesW(const wchar_t* path);
extern "C" __declspec(dllimport) int __stdcall SetFileAttributesW(const wchar_t* path, unsigned long attributes);
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/dir.h"
#include "support/system.h"
#include "support/temp_dir.h"
#include "util/filesystem_path.h"

namespace ravlet::platform {
namespace {

using testing::TempDir;

std::vector<std::string> names_in(const std::string& folder) {
  Expected<std::vector<DirectoryEntry>> entries = list_directory(folder);
  std::vector<std::string> names;
  if (!entries) return {"cannot list: " + entries.error().chain()};
  for (const DirectoryEntry& entry : *entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
unsigned mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A umask that would open a private file up, were its mode taken from it.
class OpenUmask {
 public:
  OpenUmask() : old_(::umask(022)) {}
  ~OpenUmask() { ::umask(old_); }

 private:
  mode_t old_;
};
#endif

TEST(ReplaceFile, KeepsThePermissionBitsOfTheReplacedFile) {
  RAVLET_POSIX_ONLY("permission bits; KeepsTheAttributesOfTheReplacedFile is the Windows side");
#ifndef _WIN32
  OpenUmask umask;
  TempDir dir;
  const std::string path = dir / "file";
  for (unsigned mode : {0600u, 0640u, 0400u, 0755u, 0666u}) {
    dir.write("file", "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(replace_file(path, "new"));
    EXPECT_EQ(dir.read("file"), "new");
    EXPECT_EQ(mode_of(path), mode) << std::oct << mode;
    std::filesystem::remove(path);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});

  // A new file gets the default mode, and so does one that replaces a link: what the link names
  // is not the file being replaced, and it stays as it was.
  ASSERT_TRUE(replace_file(dir / "new", "x"));
  EXPECT_EQ(mode_of(dir / "new"), 0644u);
  dir.write("private", "secret");
  ASSERT_EQ(::chmod((dir / "private").c_str(), 0600), 0);
  dir.symlink("private", "link");
  ASSERT_TRUE(replace_file(dir / "link", "x"));
  EXPECT_EQ(mode_of(dir / "link"), 0644u);
  EXPECT_EQ(dir.read("private"), "secret");
  EXPECT_EQ(mode_of(dir / "private"), 0600u);
#endif
}

// Run with sudo, a rewrite must not hand the user's file to root: a private file would no longer
// be readable by the one it belongs to.
TEST(ReplaceFile, KeepsTheOwnerAndGroupWhereTheProcessMayGiveThem) {
  RAVLET_POSIX_ONLY("owners and groups of this kind are POSIX's");
#ifndef _WIN32
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file to another user";
  TempDir dir;
  const std::string path = dir / "file";
  for (const auto& [owner, group] : {std::pair{65534u, 65534u}, std::pair{4242u, 4343u}, std::pair{0u, 0u}}) {
    dir.write("file", "old");
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(replace_file(path, "new"));
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(std::pair(info.st_uid, info.st_gid), std::pair(owner, group));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(dir.read("file"), "new");
  }
#endif
}

TEST(ReplaceFile, KeepsTheAttributesOfTheReplacedFile) {
#ifdef _WIN32
  constexpr unsigned long kReadOnly = 0x1, kHidden = 0x2, kNormal = 0x80;
  TempDir dir;
  dir.write("file", "old");
  const std::wstring path = path_from_utf8(dir / "file").wstring();
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), kReadOnly | kHidden));
  // What this file system keeps of them: not every one stores the hidden attribute.
  const unsigned long kept = ::GetFileAttributesW(path.c_str()) & (kReadOnly | kHidden);
  ASSERT_TRUE(kept & kReadOnly);
  // A rename does not replace a read-only file by itself.
  ASSERT_TRUE(replace_file(dir / "file", "new"));
  EXPECT_EQ(dir.read("file"), "new");
  EXPECT_EQ(::GetFileAttributesW(path.c_str()) & (kReadOnly | kHidden), kept);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"file"});
  ::SetFileAttributesW(path.c_str(), kNormal);

  ASSERT_TRUE(replace_file(dir / "new", "x"));
  EXPECT_FALSE(::GetFileAttributesW(path_from_utf8(dir / "new").wstring().c_str()) & kReadOnly);
#else
  GTEST_SKIP() << "Windows only: KeepsThePermissionBitsOfTheReplacedFile is the POSIX side";
#endif
}

TEST(RemoveLeftoverTempFiles, RemovesWhatIsAtTheTemporaryNamesAndNothingElse) {
  TempDir dir;
  for (const char* name : {"data.tmp", "data.tmp.1", "data.tmp.999", "data.tmp.2"}) dir.write(name, "left over");
  // Left read-only, as a rewrite of a read-only file leaves its temporary file on Windows.
  std::filesystem::permissions(path_from_utf8(dir / "data.tmp.2"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  std::vector<std::string> kept = {"data.json", "data.tmp.bad", "data.tmp.01", "data.tmp.1.1",
                                   "data.tmpx", "other.tmp", "my-data.tmp"};
  for (const std::string& name : kept) dir.write(name, "mine");
  dir.write("data.tmp.3/inside", "a folder stays");
  kept.push_back("data.tmp.3");
#ifndef _WIN32
  // A link goes, never what it names.
  dir.write("outside", "untouched");
  dir.symlink(dir / "outside", "data.tmp.4");
  kept.push_back("outside");
#endif
  remove_leftover_temp_files(dir / "data.tmp");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir.path()), kept);
  EXPECT_EQ(dir.read("data.tmp.3/inside"), "a folder stays");
#ifndef _WIN32
  EXPECT_EQ(dir.read("outside"), "untouched");
#endif
}

}  // namespace
}  // namespace ravlet::platform
