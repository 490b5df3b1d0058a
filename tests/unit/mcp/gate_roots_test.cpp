/*
 * Checks GateRoots, built from the agent's folder. It reports three things: a bound (the
 * repository top, or the folder itself outside a repository), a home (the folder as given), and
 * through root_of, the root whose configuration governs each file. The fixture's repository has no
 * configuration at its top. It holds projects marked by a ravlet.toml, by a pyproject.toml with a
 * [tool.ravlet] table, or by a nested .git. split_by_root uses those roots to cut a DiffScope into
 * one scope per root.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/gate/gate_roots.h"
#include "support/temp_dir.h"

namespace ravlet::mcp {
namespace {

using testing::TempDir;

// A repository whose top has no configuration, with projects of their own below it.
class GateRootsTest : public ::testing::Test {
 protected:
  // Layout: libs/shapes is marked by ravlet.toml, and libs/plain has a pyproject.toml without a
  // table of ours while libs/tooled has one with it. vendor/sub is a nested repository, and
  // outside/ lies beyond the repository.
  void SetUp() override {
    dir.make_directory("repo/.git");
    dir.write("repo/app/a.py");
    dir.write("repo/tools/t.py");
    dir.write("repo/libs/shapes/ravlet.toml", "[gate]\nrepeat_limit = 3\n");
    dir.write("repo/libs/shapes/pkg/deep/s.py");
    dir.write("repo/libs/plain/pyproject.toml", "[project]\nname = \"plain\"\n");
    dir.write("repo/libs/plain/p.py");
    dir.write("repo/libs/tooled/pyproject.toml", "[tool.ravlet]\n");
    dir.write("repo/libs/tooled/q.py");
    dir.make_directory("repo/vendor/sub/.git");
    dir.write("repo/vendor/sub/v.py");
    dir.write("outside/o.py");
  }
  TempDir dir;
};

TEST_F(GateRootsTest, EachFileIsJudgedWhereItsConfigurationHolds) {
  const std::string top = dir / "repo";
  struct Case {
    const char* file;
    std::string root;
  };
  const Case cases[] = {
      {"repo/app/a.py", top},
      {"repo/libs/shapes/pkg/deep/s.py", dir / "repo/libs/shapes"},
      // A pyproject.toml counts only with a table of ours.
      {"repo/libs/plain/p.py", top},
      {"repo/libs/tooled/q.py", dir / "repo/libs/tooled"},
      // A repository nested below is a project of its own.
      {"repo/vendor/sub/v.py", dir / "repo/vendor/sub"},
  };
  // Starting at the top, in a plain subfolder or deep inside the shapes project must all give the
  // same bound and the same roots.
  for (const char* folder : {"repo", "repo/tools", "repo/libs/shapes/pkg"}) {
    GateRoots roots(dir / folder);
    EXPECT_EQ(roots.bound(), top) << folder;
    for (const Case& c : cases) EXPECT_EQ(roots.root_of(dir / c.file), c.root) << folder << ": " << c.file;
    // Not the gate's: judged where the agent is, whose scan will not find it.
    EXPECT_EQ(roots.root_of(dir / "outside/o.py"), roots.home()) << folder;
  }
}

TEST_F(GateRootsTest, TheAgentsFolderKeepsItsSpelling) {
  // The '..' is not resolved: home and the root of files under it keep this spelling, while roots
  // found elsewhere use the fixture's own spelling.
  const std::string spelled = dir.path() + "/repo/libs/../libs/shapes";
  GateRoots roots(spelled);
  EXPECT_EQ(roots.home(), spelled);
  EXPECT_EQ(roots.root_of(dir / "repo/libs/shapes/pkg/deep/s.py"), spelled);
  EXPECT_EQ(roots.root_of(dir / "repo/app/a.py"), dir / "repo");
}

TEST_F(GateRootsTest, OutsideARepositoryTheFolderIsTheBound) {
  dir.write("loose/ravlet.toml");
  dir.write("loose/inner/ravlet.toml");
  dir.write("loose/inner/i.py");
  dir.write("loose/l.py");
  // No .git lies above, so the bound stops at loose itself, yet the inner ravlet.toml still makes
  // loose/inner a root of its own.
  GateRoots roots(dir / "loose");
  EXPECT_EQ(roots.bound(), dir / "loose");
  EXPECT_EQ(roots.root_of(dir / "loose/l.py"), dir / "loose");
  EXPECT_EQ(roots.root_of(dir / "loose/inner/i.py"), dir / "loose/inner");
}

TEST_F(GateRootsTest, AScopeIsSplitByRootInPathOrder) {
  DiffScope scope;
  scope.add_range(dir / "repo/libs/shapes/pkg/deep/s.py", 3, 4);
  scope.add_range(dir / "repo/app/a.py", 1, 1);
  scope.add_range(dir / "repo/tools/t.py", 2, 2);
  GateRoots roots(dir / "repo/tools");
  // Roots come out sorted by path, so repo precedes repo/libs/shapes. a.py and t.py share the repo
  // part, though the agent sits in repo/tools.
  std::vector<std::pair<std::string, DiffScope>> parts = split_by_root(scope, roots);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].first, dir / "repo");
  EXPECT_EQ(parts[0].second.file_count(), 2u);
  EXPECT_TRUE(parts[0].second.touches(dir / "repo/app/a.py", 1, 1));
  EXPECT_TRUE(parts[0].second.touches(dir / "repo/tools/t.py", 2, 2));
  EXPECT_EQ(parts[1].first, dir / "repo/libs/shapes");
  EXPECT_EQ(parts[1].second.file_count(), 1u);
  EXPECT_TRUE(parts[1].second.touches(dir / "repo/libs/shapes/pkg/deep/s.py", 4, 9));
  EXPECT_FALSE(parts[1].second.touches(dir / "repo/libs/shapes/pkg/deep/s.py", 5, 9));
}

}  // namespace
}  // namespace ravlet::mcp
