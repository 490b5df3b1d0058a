/*
 * Tests the one-line JSON form of metrics events: each Event variant is written with line_of and
 * read back with Event::deserialize, and the round trip must give both the exact expected text and
 * an equal Event. Further tests fix what the reader accepts beyond what the writer emits, list the
 * lines it must refuse, and pin how the float top_score of a search event is written and parsed.
 * The make helper fixes session and branch, so each case differs only in timestamp and payload.
 */
#include "metrics/event.h"

#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "store_fixture.h"

namespace ravlet::metrics {
namespace {

using testing::line_of;

// Every expected line therefore carries "session":"77-950","branch":"main" right after ts.
Event make(std::uint64_t ts, decltype(Event::data) data) { return Event{ts, "77-950", "main", std::move(data)}; }

TEST(EventLine, EveryVariantWritesItsFieldsInOrderAndReadsBack) {
  struct Case {
    Event event;
    std::string line;
  };
  const Case cases[] = {
      {make(5, ScanEvent{12, Origin::gate, {{"cycles", 2}}, {{"boundaries", {1, 30}}}, {}, 3, 40, 99, {{"ff"}}}),
       R"({"event":"scan","ts":5,"session":"77-950","branch":"main","ms":12,"origin":"gate","reported":{"cycles":2},)"
       R"("resolved":{"boundaries":{"count":1,"secs_total":30}},"reintroduced":{},"files":3,"loc":40,"config_hash":99,"fixed":["ff"]})"},
      {make(5, ScanEvent{0, Origin::tool, {}, {}, {}, 0, 0, std::nullopt, std::nullopt}),
       R"({"event":"scan","ts":5,"session":"77-950","branch":"main","ms":0,"origin":"tool","reported":{},)"
       R"("resolved":{},"reintroduced":{},"files":0,"loc":0})"},
      {make(6, SearchEvent{1, 2, 0, 0.1f, true, 300, 100}),
       R"({"event":"search","ts":6,"session":"77-950","branch":"main","ms":1,"query_len":2,"hits":0,"top_score":0.1,)"
       R"("first_on_repo":true,"bytes_returned":300,"file_bytes_referenced":100})"},
      {make(7, AutoResolveEvent{{{"cycles", {1, 3600}}}, {}, std::nullopt}),
       R"({"event":"auto_resolve","ts":7,"session":"77-950","branch":"main","resolved":{"cycles":{"count":1,"secs_total":3600}},"reintroduced":{}})"},
      {make(8, GateBlockEvent{std::nullopt, {}}),
       R"({"event":"gate_block","ts":8,"session":"77-950","branch":"main","fingerprints":[]})"},
      {make(8, GateBlockEvent{"session:x", {"ff", "1000"}}),
       R"({"event":"gate_block","ts":8,"session":"77-950","branch":"main","scope":"session:x","fingerprints":["ff","1000"]})"},
      {make(8, GateSessionEvent{"session:x", "0123456789abcdef0123456789abcdef01234567", std::nullopt}),
       R"({"event":"gate_session","ts":8,"session":"77-950","branch":"main","scope":"session:x","start":"0123456789abcdef0123456789abcdef01234567"})"},
      {make(8, GateSessionEvent{"session:x", "0123456789abcdef0123456789abcdef01234567", "libs/sub"}),
       R"({"event":"gate_session","ts":8,"session":"77-950","branch":"main","scope":"session:x","start":"0123456789abcdef0123456789abcdef01234567","repository":"libs/sub"})"},
      {make(9, OutcomeEvent{"smells/nested_loop", "debt", 2, "line\none \xc3\xa9/\x01", std::nullopt}),
       R"({"event":"outcome","ts":9,"session":"77-950","branch":"main","pillar":"smells/nested_loop","action":"debt","count":2,"detail":"line\none é/\u0001"})"},
      {make(9, OutcomeEvent{"cycles", "false_positive", 0, std::nullopt, 1}),
       R"({"event":"outcome","ts":9,"session":"77-950","branch":"main","pillar":"cycles","action":"false_positive","count":0,"withdrawn":1})"},
  };
  // Checking both directions keeps writer and reader in step: a field the writer emits but the
  // reader ignores, or reads differently, fails the second EXPECT_EQ.
  for (const Case& c : cases) {
    EXPECT_EQ(line_of(c.event), c.line);
    auto read = Event::deserialize(c.line);
    ASSERT_TRUE(read) << c.line;
    EXPECT_EQ(*read, c.event) << c.line;
  }
}

// The reader accepts surrounding spaces and a trailing CRLF, with "event" as the last member. It
// ignores unknown members, even repeated ones such as scope, and extra members inside a Resolved
// object. A null config_hash reads as absent.
TEST(EventLine, ReaderToleratesOrderExtrasNullOptionalsAndRepeatedMapKeys) {
  auto read = Event::deserialize(
      R"( {"ts":1,"session":"s","branch":"b","ms":1,"origin":"cli","reported":{"a":1,"a":4},"resolved":{},)"
      R"("reintroduced":{"x":{"secs_total":2,"count":1,"more":0}},"files":0,"loc":0,"config_hash":null,)"
      R"("scope":[1],"scope":2,"event":"scan"} )"
      "\r\n");
  ASSERT_TRUE(read);
  const auto& scan = std::get<ScanEvent>(read->data);
  EXPECT_EQ(scan.origin, Origin::cli);
  // A repeated key inside a count map is not an error: the later value wins, so "a":1 followed by
  // "a":4 reads as 4.
  EXPECT_EQ(scan.reported.at("a"), 4u);
  // Members of a Resolved object may come in either order: secs_total 2 and count 1 read as
  // Resolved{1, 2}.
  EXPECT_EQ(scan.reintroduced.at("x"), (Resolved{1, 2}));
  EXPECT_FALSE(scan.config_hash);
}

// The rejected lines cover input that is empty, whitespace-only or not an object, and variants
// missing a required member. top_score is required and may not be null. ts must be a non-negative
// integer, written without a fraction or exponent, that fits std::uint64_t (1e9 fails even though
// it is whole). The event name must be a string in exact case. Duplicate top-level members and
// duplicate members inside a Resolved object are refused, unlike repeated map keys. Also refused
// are wrong element or member types, trailing text and an unknown origin.
TEST(EventLine, RejectsLinesThatBreakARule) {
  // The shared session and branch text means each rejected line differs from a valid one by a
  // single rule.
  const char* base_fields = R"("session":"s","branch":"b")";
  const std::string rejected[] = {
      "",
      "   ",
      "[]",
      R"({"event":"scan","ts":1,"session":"s","branch":"b","ms":1,"origin":"tool","reported":{},"resolved":{},"files":0,"loc":0})",
      R"({"event":"auto_resolve","ts":1,"session":"s","branch":"b","reintroduced":{}})",
      R"({"event":"gate_block","ts":1,"session":"s","branch":"b"})",
      R"({"event":"gate_session","ts":1,"session":"s","branch":"b","scope":"session:x"})",
      R"({"event":"gate_session","ts":1,"session":"s","branch":"b","start":"ab"})",
      R"({"event":"search","ts":1,"session":"s","branch":"b","ms":1,"query_len":1,"hits":1,"first_on_repo":true,"bytes_returned":1,"file_bytes_referenced":1})",
      R"({"event":"search","ts":1,"session":"s","branch":"b","ms":1,"query_len":1,"hits":1,"top_score":null,"first_on_repo":true,"bytes_returned":1,"file_bytes_referenced":1})",
      std::string(R"({"event":"gate_block","ts":-1,)") + base_fields + R"(,"fingerprints":[]})",
      std::string(R"({"event":"gate_block","ts":1.5,)") + base_fields + R"(,"fingerprints":[]})",
      std::string(R"({"event":"gate_block","ts":1e9,)") + base_fields + R"(,"fingerprints":[]})",
      std::string(R"({"event":"gate_block","ts":"1",)") + base_fields + R"(,"fingerprints":[]})",
      std::string(R"({"event":"gate_block","ts":18446744073709551616,)") + base_fields + R"(,"fingerprints":[]})",
      std::string(R"({"event":"Scan","ts":1,)") + base_fields + "}",
      std::string(R"({"event":3,"ts":1,)") + base_fields + "}",
      std::string(R"({"event":"gate_block","event":"gate_block","ts":1,)") + base_fields + R"(,"fingerprints":[]})",
      std::string(R"({"event":"gate_block","ts":1,"ts":1,)") + base_fields + R"(,"fingerprints":[]})",
      std::string(R"({"event":"gate_block","ts":1,)") + base_fields + R"(,"fingerprints":[1]})",
      std::string(R"({"event":"gate_block","ts":1,)") + base_fields + R"(,"fingerprints":[]} x)",
      std::string(R"({"event":"outcome","ts":1,)") + base_fields + R"(,"pillar":"p","action":"debt","count":1,"detail":5})",
      std::string(R"({"event":"scan","ts":1,)") + base_fields +
          R"(,"ms":1,"origin":"robot","reported":{},"resolved":{},"reintroduced":{},"files":0,"loc":0})",
      std::string(R"({"event":"auto_resolve","ts":1,)") + base_fields +
          R"(,"resolved":{"a":{"count":1,"count":1,"secs_total":1}},"reintroduced":{}})",
  };
  for (const std::string& line : rejected) EXPECT_FALSE(Event::deserialize(line)) << line;
}

// A non-finite score is written as null. A finite score is written as the shortest decimal that
// reads back to the same float: 0.1f gives "0.1", whole values have no ".0", and exponents carry
// no plus sign or leading zeros ("1e10", "1e-7"). 1.5e-45f rounds to the smallest subnormal float,
// whose shortest text is "1e-45".
TEST(EventLine, TopScoreIsShortestFloatOrNull) {
  struct Case {
    float score;
    const char* written;
  };
  const Case cases[] = {
      {NAN, "null"},       {INFINITY, "null"},       {0.1f, "0.1"},           {3.0f, "3"},
      {-2.5f, "-2.5"},     {1e10f, "1e10"},          {1e-7f, "1e-7"},         {16777216.0f, "16777216"},
      {1.5e-45f, "1e-45"}, {FLT_MAX, "3.4028235e38"}, {-FLT_MAX, "-3.4028235e38"},
  };
  for (const Case& c : cases) {
    std::string out = line_of(make(1, SearchEvent{0, 0, 1, c.score, false, 0, 0}));
    // The trailing comma in the search makes the whole number match, not just a prefix of it.
    EXPECT_NE(out.find(std::string(R"("top_score":)") + c.written + ","), std::string::npos) << out;
    // Null cannot be read back, because the reader rejects a null top_score, so non-finite scores
    // skip the round trip.
    if (!std::isfinite(c.score)) continue;
    auto read = Event::deserialize(out);
    ASSERT_TRUE(read) << out;
    EXPECT_EQ(std::get<SearchEvent>(read->data).top_score, c.score) << out;
  }
}

// Reading rounds the decimal text to the nearest float instead of failing on overflow.
// "3.40282356e38" still rounds to FLT_MAX, "3.4028236e38" rounds up to infinity, and "-1e39" gives
// negative infinity. Integers without a decimal point are accepted.
TEST(EventLine, TopScoreReadsAsTheNearestFloat) {
  struct Case {
    const char* text;
    float score;
  };
  const Case cases[] = {
      {"7", 7.0f},         {"-1", -1.0f},         {"3.4028235e38", FLT_MAX},
      {"3.40282356e38", FLT_MAX}, {"3.4028236e38", INFINITY}, {"-1e39", -INFINITY},
  };
  for (const Case& c : cases) {
    // The doubled braces are fmt escapes for the literal JSON braces; only the single {} takes
    // c.text.
    std::string line = fmt::format(
        R"({{"event":"search","ts":1,"session":"s","branch":"b","ms":1,"query_len":1,"hits":1,"top_score":{},)"
        R"("first_on_repo":true,"bytes_returned":1,"file_bytes_referenced":1}})",
        c.text);
    auto read = Event::deserialize(line);
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(std::get<SearchEvent>(read->data).top_score, c.score) << line;
  }
}

}  // namespace
}  // namespace ravlet::metrics
