/*
 * Tests the triage store in .ravlet/local-metrics/triage.json: load_triage keeps only a file that
 * is valid as a whole, save_triage and triage_to_pretty_json write a fixed layout, and
 * load_triage_for_update moves a damaged or unreadable file aside before an update.
 */
#include "metrics/triage.h"

#include <filesystem>

#include "store_fixture.h"

namespace ravlet::metrics {
namespace {

using testing::TempDir;

TEST(TriageStore, LoadsWhatIsValidAndNothingFromABrokenFile) {
  struct Case {
    const char* name;
    const char* text;
    std::size_t size;
  };
  // One bad verdict, such as one lacking ts, or a field given twice, drops the whole file; an
  // extra key or an unknown verdict word is kept, and a fingerprint given twice keeps one entry.
  const Case cases[] = {
      {"empty file", "", 0},
      {"one verdict lacks ts",
       R"({"a":{"verdict":"debt","pillar":"smells","label":"l","ts":1},"b":{"verdict":"debt","pillar":"smells","label":"l"}})",
       0},
      {"repeated field", R"({"a":{"verdict":"debt","verdict":"debt","pillar":"p","label":"l","ts":1}})", 0},
      {"extra key and hand-written verdict", R"({"a":{"verdict":"clear","pillar":"p","label":"l","ts":1,"detail":"x"}})",
       1},
      {"same fingerprint twice", R"({"a":{"verdict":"debt","pillar":"p","label":"l","ts":1},"a":{"verdict":"false_positive","pillar":"p","label":"l","ts":2}})",
       1},
  };
  for (const Case& c : cases) {
    TempDir root;
    root.write(".ravlet/local-metrics/triage.json", c.text);
    EXPECT_EQ(load_triage(root.path()).size(), c.size) << c.name;
  }
  TempDir root;
  root.write(".ravlet/local-metrics/triage.json", cases[4].text);
  // Of the two entries for "a" the later one, false_positive, is the one kept.
  EXPECT_EQ(load_triage(root.path()).at("a").verdict, "false_positive");
  // A root with no triage file gives an empty map.
  EXPECT_TRUE(load_triage(TempDir().path()).empty());
}

// Keys are ordered as text, so "10" comes before "9"; a null note is read as no note and is left
// out when written.
TEST(TriageStore, WritesInKeyTextOrderAndLeavesNullNoteOut) {
  TempDir root;
  root.write(".ravlet/local-metrics/triage.json",
             R"({"9":{"verdict":"debt","pillar":"cycles","label":"a","ts":3,"note":null},)"
             R"("10":{"verdict":"false_positive","pillar":"smells","label":"b","ts":4,"note":"why"}})");
  VerdictMap verdicts = load_triage(root.path());
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_FALSE(verdicts.at("9").note);
  ASSERT_TRUE(save_triage(root.path(), verdicts));
  EXPECT_EQ(testing::read_text(testing::metrics_path(root, "triage.json")),
            "{\n"
            "  \"10\": {\n"
            "    \"verdict\": \"false_positive\",\n"
            "    \"pillar\": \"smells\",\n"
            "    \"label\": \"b\",\n"
            "    \"ts\": 4,\n"
            "    \"note\": \"why\"\n"
            "  },\n"
            "  \"9\": {\n"
            "    \"verdict\": \"debt\",\n"
            "    \"pillar\": \"cycles\",\n"
            "    \"label\": \"a\",\n"
            "    \"ts\": 3\n"
            "  }\n"
            "}");
  EXPECT_EQ(triage_to_pretty_json({}), "{}");
}

// The damaged file is renamed to triage.json.bad, the update starts from an empty map and the
// notice names the kept file.
TEST(TriageStore, DamagedFileIsKeptBesideBeforeAnUpdate) {
  TempDir root;
  root.write(".ravlet/local-metrics/triage.json", "{\"a\": {broken");
  ::testing::internal::CaptureStderr();
  auto verdicts = load_triage_for_update(root.path());
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(verdicts);
  EXPECT_TRUE(verdicts->empty());
  EXPECT_EQ(testing::read_text(testing::metrics_path(root, "triage.json.bad")), "{\"a\": {broken");
  EXPECT_NE(err.find("[ravlet metrics] "), std::string::npos);
  EXPECT_NE(err.find("triage.json.bad"), std::string::npos);
}

// A folder in place of the file is moved aside whole, and the save then succeeds on the freed
// path.
TEST(TriageStore, UnreadableFileIsMovedAsideToo) {
  TempDir root;
  std::filesystem::create_directories(testing::metrics_path(root, "triage.json"));
  root.write(".ravlet/local-metrics/triage.json/inside", "x");
  ::testing::internal::CaptureStderr();
  auto verdicts = load_triage_for_update(root.path());
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(verdicts);
  EXPECT_TRUE(verdicts->empty());
  EXPECT_EQ(testing::read_text(testing::metrics_path(root, "triage.json.bad/inside")), "x");
  EXPECT_TRUE(save_triage(root.path(), *verdicts));
}

}  // namespace
}  // namespace ravlet::metrics
