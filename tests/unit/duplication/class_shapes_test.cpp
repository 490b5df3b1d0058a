/*
 * Tests the search for repeated class shapes in parsed Python: classes that share a name, reported
 * at info level only when class names are switched on, and pairs of classes that share typed
 * properties, searched for when the minimum overlap is above zero. Each case parses its sources
 * into a ParsedProject and compares the described groups as text. The other tests check that each
 * class pair is its own finding with a digest that does not depend on position, and that shapes of
 * different languages are never matched.
 */
#include "pilk/duplication/class_shapes.h"

#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "duplication/parsed_project.h"

namespace ravlet::duplication {
namespace {

using ravlet::testing::ParsedProject;
using ravlet::testing::PythonTree;

constexpr const char* kUser =
    "from datetime import datetime\n\n"
    "class User:\n    id: int\n    name: str\n    email: str\n    created: datetime\n";

struct ShapeCase {
  const char* name;
  PythonTree::Sources sources;
  // Turns on the search for classes that share a name.
  bool class_names;
  // The least number of shared typed properties that counts as an overlap; the "overlap search
  // off" case shows that 0 disables this search.
  std::uint64_t overlap_min;
  std::vector<std::string> expected;
};

TEST(ClassShapeDuplicatesTest, Cases) {
  // Overlaps list shared properties sorted by name, and the number before the colon is their
  // count; a property is shared only when the name and annotation both match, so "id: str" against
  // "id: int" and the unannotated "created" drop the last case to 2.
  const std::vector<ShapeCase> cases = {
      {"a class name in two files",
       {{"a.py", "class Config:\n    pass\n"}, {"b.py", "x = 1\n\nclass Config:\n    y = 2\n"}},
       true,
       4,
       {"info 0: a.py 1-2 b.py 3-4 (class name `Config` appears in multiple places)"}},
      {"a class name declared once", {{"a.py", "class Config:\n    pass\n"}, {"b.py", "class Other:\n    pass\n"}}, true, 4, {}},
      {"a class name twice in one file",
       {{"a.py", "class Config:\n    pass\n\nclass Config:\n    pass\n"}},
       true,
       4,
       {"info 0: a.py 1-2 a.py 4-5 (class name `Config` appears in multiple places)"}},
      {"class names off", {{"a.py", "class Config:\n    pass\n"}, {"b.py", "class Config:\n    pass\n"}}, false, 4, {}},
      {"shared typed properties in name order",
       {{"a.py", kUser}, {"b.py", "class Account:\n    name: str\n    id: int\n    created: datetime\n    email: str\n    extra: bytes\n"}},
       false,
       4,
       {"4: a.py 3-7 b.py 1-6 (class property overlap: 4 shared typed properties (created: datetime, email: str, id: int, "
        "name: str))"}},
      {"overlap search off", {{"a.py", kUser}, {"b.py", kUser}}, false, 0, {}},
      {"other annotations and unannotated attributes are not shared",
       {{"a.py", kUser},
        {"b.py", "class Account:\n    id: str\n    name: str\n    email: str\n    created = datetime()\n    other: int\n"}},
       false,
       2,
       {"2: a.py 3-7 b.py 1-6 (class property overlap: 2 shared typed properties (email: str, name: str))"}},
      {"both searches, class names first",
       {{"a.py", kUser}, {"b.py", kUser}},
       true,
       4,
       {"info 0: a.py 3-7 b.py 3-7 (class name `User` appears in multiple places)",
        "4: a.py 3-7 b.py 3-7 (class property overlap: 4 shared typed properties (created: datetime, email: str, id: int, "
        "name: str))"}},
  };
  for (const ShapeCase& c : cases) {
    ParsedProject project(c.sources);
    EXPECT_EQ(project.describe(detect_class_shape_duplicates(project.file_pointers(), c.class_names, c.overlap_min)),
              c.expected)
        << c.name;
  }
}

// Two classes with one set of fields in each of two files make six pairs with one hint: each is a
// finding of its own (its files and its digest), the two that cross the files the other way round
// too, and each keeps its digest when the classes change places in their file.
TEST(ClassShapeDuplicatesTest, EveryPairIsAFindingOfItsOwnThatKeepsWhenClassesMove) {
  // The four annotated fields, shared by every class below, meet the overlap minimum of 4.
  constexpr const char* kFields = "    text: str\n    language: str\n    dir: str\n    kind: str\n";
  const std::string text = std::string("class Text:\n") + kFields;
  const std::string name = std::string("class Name:\n") + kFields;
  auto pairs = [](const PythonTree::Sources& sources) {
    ParsedProject project(sources);
    std::set<std::pair<std::string, std::uint64_t>> found;
    for (const CloneGroup& group : detect_class_shape_duplicates(project.file_pointers(), false, 4)) {
      std::string files;
      // The file names are four characters long, so each group gives a key such as "a.pyb.py" made
      // of its occurrences' files.
      for (const CloneOccurrence& occurrence : group.occurrences) files += occurrence.file.substr(occurrence.file.size() - 4);
      found.emplace(files, group.content_digest);
    }
    return found;
  };
  const auto before = pairs({{"a.py", text + "\n" + name}, {"b.py", text + "\n" + name}});
  // Four classes, two in each file, make 4 × 3 / 2 = 6 pairs; the set keeps all 6 only if each
  // pair differs by its files or its digest.
  EXPECT_EQ(before.size(), 6u);
  // Blank lines above and swapped classes in a.py move every span, yet the same six entries come
  // back with the same digests.
  EXPECT_EQ(pairs({{"a.py", "\n\n" + name + "\n" + text}, {"b.py", text + "\n" + name}}), before);
}

TEST(ClassShapeDuplicatesTest, LanguagesAreNeverMixed) {
  ParsedProject project({{"a.py", kUser}, {"b.py", kUser}});
  std::vector<ClassShape> shapes = build_class_shapes(project.file_pointers());
  ASSERT_EQ(shapes.size(), 2u);
  // The two shapes are otherwise identical, so only the changed language keeps both searches from
  // matching them.
  shapes[1].language = Language::Rust;
  EXPECT_TRUE(find_class_name_duplicates(shapes).empty());
  EXPECT_TRUE(find_property_overlaps(shapes, 1).empty());
}

}  // namespace
}  // namespace ravlet::duplication
