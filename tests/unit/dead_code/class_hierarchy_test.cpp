#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dead_code_scan.h"
#include "pilk/dead_code/class_hierarchy.h"

namespace ravlet {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Names = std::vector<std::string>;

TEST(ClassNameSegmentsTest, WordsThenDottedPartsLastToFirst) {
  struct Case {
    const char* text;
    std::vector<std::string_view> segments;
  };
  const Case cases[] = {
      {"Optional[pkg.models.User]", {"Optional", "User", "models", "pkg"}},
      {"list[A] | None", {"list", "A", "None"}},
      {"dict[str, \"Fwd\"]", {"dict", "str", "Fwd"}},
      {"Callable[(x), y]", {"Callable", "x", "y"}},
      {"$jq.Node", {"Node", "$jq"}},
      {"a..b.", {"b", "a"}},
      {"Ünïcode·Näme", {"Ünïcode", "Näme"}},
      {"[], |", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(class_name_segments(c.text), c.segments) << c.text;
}

TEST(ClassHierarchyTest, ResolvesNamesAndWalksBothWays) {
  testing::ParsedProject project({
      {"pkg/models.py",
       "class Base: pass\n"
       "class Mixin: pass\n"
       "class Child(Base, lib.Mixin): pass\n"
       "class Grandchild(pkg.models.Child): pass\n"
       "class External(requests.Session): pass\n"
       "class Loop(Loop): pass\n"
       "class Ping(Pong): pass\n"
       "class Pong(Ping): pass\n"},
      {"pkg/other.py", "class Base(Mixin): pass\n"},
  });
  ClassHierarchy hierarchy = build_class_hierarchy(project.files(), OutsideBindings());
  EXPECT_EQ(hierarchy.class_bases.at("Base"), Names{});  // the first Base keeps its bases
  EXPECT_EQ(first_known_class(hierarchy, "Optional[pkg.models.Child]"), "Child");
  EXPECT_EQ(first_known_class(hierarchy, "dict[str, int]"), std::nullopt);
  // A module segment that names a project class counts too.
  EXPECT_EQ(resolve_base_classes(hierarchy, {"Base.Mixin", "Session"}), (Names{"Mixin", "Base"}));

  EXPECT_EQ(collect_ancestors(hierarchy, "Grandchild"), (Names{"Child", "Base", "Mixin"}));
  EXPECT_EQ(collect_ancestors(hierarchy, "External"), Names{});
  EXPECT_EQ(collect_ancestors(hierarchy, "Unknown"), Names{});
  EXPECT_EQ(collect_ancestors(hierarchy, "Loop"), (Names{"Loop"}));
  EXPECT_EQ(collect_ancestors(hierarchy, "Ping"), (Names{"Pong", "Ping"}));

  EXPECT_THAT(self_and_descendants(hierarchy, "Base"), ElementsAre("Base", "Child", "Grandchild"));
  EXPECT_THAT(self_and_descendants(hierarchy, "Mixin"), UnorderedElementsAre("Mixin", "Child", "Grandchild"));
  EXPECT_THAT(self_and_descendants(hierarchy, "Loop"), ElementsAre("Loop"));
  EXPECT_THAT(self_and_descendants(hierarchy, "Ping"), ElementsAre("Ping", "Pong"));
  EXPECT_THAT(self_and_descendants(hierarchy, "Unknown"), ElementsAre("Unknown"));
}

TEST(ClassHierarchyTest, ABaseSpelledFromAnOutsideImportIsNoProjectClass) {
  testing::DeadCodeScan scan({
      {"pkg/__init__.py", ""},
      {"pkg/sets.py", "class Set: pass\n"},
      {"pkg/names.py",
       "import collections.abc\n"
       "from pkg import sets\n"
       "from vendor import shapes\n"
       "class Names(collections.abc.Set): pass\n"
       "class Local(sets.Set): pass\n"
       "class Drawn(shapes.Set): pass\n"},
  });
  std::vector<const SourceFile*> files;
  for (const SourceFile& file : scan.files()) files.push_back(&file);
  ClassHierarchy hierarchy = build_class_hierarchy(files, OutsideBindings(scan.graph(), scan.files()));
  EXPECT_EQ(collect_ancestors(hierarchy, "Names"), Names{});
  EXPECT_EQ(collect_ancestors(hierarchy, "Drawn"), Names{});
  EXPECT_EQ(collect_ancestors(hierarchy, "Local"), Names{"Set"});
}

}  // namespace
}  // namespace ravlet
