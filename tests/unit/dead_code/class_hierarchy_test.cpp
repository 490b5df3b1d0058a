#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dead_code_scan.h"
#include "pilk/dead_code/class_hierarchy.h"

namespace ravlet {
namespace {

using ::testing::ElementsAre;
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

// The project classes each class's bases name, as names: of the first class of the name, or of
// every class of it.
Names parents_of(const ClassHierarchy& hierarchy, std::string_view class_name, bool every_class = false) {
  Names names;
  const ClassLinks& links = every_class ? hierarchy.every_class_parents : hierarchy.parents;
  for (std::uint32_t parent : links[*hierarchy.number(class_name)]) {
    names.emplace_back(hierarchy.names[parent]);
  }
  return names;
}

TEST(ClassHierarchyTest, ResolvesNamesByNumber) {
  testing::ParsedProject project({
      {"pkg/models.py",
       "class Base: pass\n"
       "class Mixin: pass\n"
       "class Child(Base, lib.Mixin): pass\n"
       "class Grandchild(pkg.models.Child): pass\n"
       "class External(requests.Session): pass\n"
       "class Loop(Loop): pass\n"
       "class Ping(Pong): pass\n"
       "class Pong(Ping): pass\n"
       "class Dotted(Base.Mixin, Base): pass\n"},
      {"pkg/other.py", "class Base(Mixin): pass\n"},
  });
  ClassHierarchy hierarchy = build_class_hierarchy(project.files(), OutsideBindings());
  EXPECT_THAT(hierarchy.names, ElementsAre("Base", "Mixin", "Child", "Grandchild", "External", "Loop", "Ping", "Pong",
                                           "Dotted"));
  EXPECT_EQ(hierarchy.number("Child"), 2u);
  EXPECT_EQ(hierarchy.number("Session"), std::nullopt);
  EXPECT_EQ(parents_of(hierarchy, "Base"), Names{});  // the first Base keeps its bases
  EXPECT_EQ(parents_of(hierarchy, "Base", true), Names{"Mixin"});
  EXPECT_EQ(first_known_class(hierarchy, "Optional[pkg.models.Child]"), "Child");
  EXPECT_EQ(first_known_class(hierarchy, "dict[str, int]"), std::nullopt);

  EXPECT_EQ(parents_of(hierarchy, "Child"), (Names{"Base", "Mixin"}));
  EXPECT_EQ(parents_of(hierarchy, "Grandchild"), Names{"Child"});
  EXPECT_EQ(parents_of(hierarchy, "External"), Names{});
  EXPECT_EQ(parents_of(hierarchy, "Loop"), Names{"Loop"});
  EXPECT_EQ(parents_of(hierarchy, "Ping"), Names{"Pong"});
  // A module segment that names a project class counts too; a base mentioned twice links twice.
  EXPECT_EQ(parents_of(hierarchy, "Dotted"), (Names{"Mixin", "Base", "Base"}));

  const ClassLevels& levels = hierarchy.levels;
  EXPECT_EQ(levels.on_cycle, (std::vector<bool>{false, false, false, false, false, true, true, true, false}));
  EXPECT_EQ(levels.depth[*hierarchy.number("Grandchild")], 2u);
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
  EXPECT_EQ(parents_of(hierarchy, "Names"), Names{});
  EXPECT_EQ(parents_of(hierarchy, "Drawn"), Names{});
  EXPECT_EQ(parents_of(hierarchy, "Local"), Names{"Set"});
}

// 0 <- 1 <- 2 <- 3; 4 derives from 2 and 5; 6 and 7 from each other; 8 from itself.
const ClassLinks kLinks = {{}, {0}, {1}, {2}, {2, 5}, {}, {7}, {6}, {8}};

TEST(ClassHierarchyTest, LevelsOfClassesOnAndOffCycles) {
  ClassLevels levels = class_levels(kLinks);
  EXPECT_EQ(levels.on_cycle, (std::vector<bool>{false, false, false, false, false, false, true, true, true}));
  EXPECT_EQ(levels.depth, (std::vector<std::uint32_t>{0, 1, 2, 3, 3, 0, 0, 0, 0}));
  // Classes deriving from each other share a depth, one more than the deepest base outside them.
  levels = class_levels({{}, {0, 2}, {1}, {2}});
  EXPECT_EQ(levels.on_cycle, (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(levels.depth, (std::vector<std::uint32_t>{0, 1, 1, 2}));
  EXPECT_TRUE(class_levels({}).depth.empty());
}

TEST(MarkedAncestorsTest, AClassOrItsAncestorsAmongTheMarked) {
  struct Case {
    std::vector<std::uint32_t> marked;
    std::uint32_t number;
    bool at_or_above;
    bool above;
  };
  const Case cases[] = {
      {{0}, 3, true, true},   {{0}, 0, true, false},  {{0}, 4, true, true},   {{0}, 5, false, false},
      {{5}, 4, true, true},   {{5}, 3, false, false}, {{5}, 5, true, false},  {{2, 5}, 3, true, true},
      {{6}, 6, true, true},   {{6}, 7, true, true},   {{8}, 8, true, true},   {{}, 8, false, false},
  };
  const ClassLevels levels = class_levels(kLinks);
  MarkedAncestors search(kLinks, levels.depth);
  for (const Case& c : cases) {
    // Each case asks a fresh set, and the same set again after the first answers are known.
    for (int round = 0; round < 2; ++round) {
      if (round == 0) search.mark(c.marked);
      EXPECT_EQ(search.above(c.number), c.above) << c.number << " round " << round;
      EXPECT_EQ(search.at_or_above(c.number), c.at_or_above) << c.number << " round " << round;
    }
  }
}

// Asking for every class of a deep chain, from either end, follows each link a few times, not
// once per class below it.
TEST(MarkedAncestorsTest, EveryClassOfADeepChainCostsTheChainOnce) {
  constexpr std::uint32_t kDepth = 10000;
  ClassLinks chain(kDepth);
  for (std::uint32_t number = 1; number < kDepth; ++number) chain[number] = {number - 1};
  for (std::vector<std::uint32_t> marked : {std::vector<std::uint32_t>{0}, std::vector<std::uint32_t>{}}) {
    const ClassLevels levels = class_levels(chain);
    MarkedAncestors search(chain, levels.depth);
    search.mark(marked);
    for (std::uint32_t number = kDepth; number-- > 0;) EXPECT_EQ(search.above(number), !marked.empty() && number > 0);
    search.mark(marked);
    for (std::uint32_t number = 0; number < kDepth; ++number) {
      EXPECT_EQ(search.at_or_above(number), !marked.empty());
    }
    EXPECT_LE(search.steps(), 3u * kDepth);
  }
  // A class asked about, one set at a time, with its subclass marked: no walk goes below it.
  const ClassLevels levels = class_levels(chain);
  MarkedAncestors search(chain, levels.depth);
  for (std::uint32_t number = 0; number + 1 < kDepth; ++number) {
    const std::uint32_t below[] = {number + 1};
    search.mark(below);
    EXPECT_FALSE(search.at_or_above(number));
  }
  EXPECT_EQ(search.steps(), 0u);
}

}  // namespace
}  // namespace ravlet
