#include "pilk/duplication/duplication.h"

#include <gtest/gtest.h>

#include "duplication/parsed_project.h"
#include "support/globs.h"

namespace ravlet {
namespace {

using ravlet::testing::ParsedProject;

CloneGroup group(ActionLevel action, std::uint64_t length, std::size_t copies, std::string marker) {
  CloneGroup result{action, length, {}, std::move(marker)};
  for (std::size_t i = 0; i < copies; ++i) result.occurrences.push_back({"f.py", i + 1, i + 1});
  return result;
}

TEST(DuplicationTest, RankingIsStableOnLevelAndWeight) {
  std::vector<CloneGroup> groups = {group(ActionLevel::info, 0, 2, "class name"),
                                    group(ActionLevel::advisory, 100, 2, "first 200"),
                                    group(ActionLevel::advisory, 10, 2, "small"),
                                    group(ActionLevel::advisory, 50, 4, "second 200"),
                                    group(ActionLevel::warning, 1, 2, "warning")};
  rank_clone_groups(groups);
  std::vector<std::string> order;
  for (const CloneGroup& ranked : groups) order.push_back(*ranked.hint);
  EXPECT_EQ(order, (std::vector<std::string>{"warning", "first 200", "second 200", "small", "class name"}));
}

constexpr const char* kLongFunction =
    "def compute(order, rates):\n"
    "    total = 0\n"
    "    for line in order.lines:\n"
    "        price = line.price * line.quantity\n"
    "        if line.discount:\n"
    "            price = price - price * line.discount / 100\n"
    "        total += price\n"
    "    tax = total * rates.get(order.region, 0.2)\n"
    "    if total > 1000:\n"
    "        total = total - 50\n"
    "    return round(total + tax, 2)\n";

TEST(DuplicationTest, NothingWithThresholdZeroNoFilesOrEverythingExcluded) {
  ParsedProject project({{"a.py", std::string(kLongFunction) + "\nclass Config:\n    pass\n"},
                         {"b.py", std::string(kLongFunction) + "\nclass Config:\n    pass\n"}});
  Duplication settings;
  settings.class_name_duplicates = true;
  EXPECT_EQ(detect_duplication(project.files(), settings, GlobSet(), "").size(), 2u);

  Duplication off = settings;
  off.threshold = 0;
  EXPECT_TRUE(detect_duplication(project.files(), off, GlobSet(), "").empty());
  EXPECT_TRUE(detect_duplication({}, settings, GlobSet(), "").empty());
  EXPECT_TRUE(detect_duplication(project.files(), settings, testing::compiled_globs({"**/*.py"}), "").empty());
}

TEST(DuplicationTest, FilesGroupByLanguageKeepingOrder) {
  ParsedProject project({{"a.py", "x = 1\n"}, {"b.py", "y = 2\n"}, {"c.py", "z = 3\n"}});
  std::vector<SourceFile> files = project.files();
  files[1].language = Language::Rust;
  std::vector<const SourceFile*> input = {&files[0], &files[1], &files[2]};
  const std::vector<std::vector<const SourceFile*>> groups = group_files_by_language(input);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::vector<const SourceFile*>{&files[0], &files[2]}));
  EXPECT_EQ(groups[1], (std::vector<const SourceFile*>{&files[1]}));
}

}  // namespace
}  // namespace ravlet
