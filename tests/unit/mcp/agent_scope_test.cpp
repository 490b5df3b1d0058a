#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/gate/agent_scope.h"
#include "platform/paths.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet::mcp {
namespace {

using testing::TempDir;

std::vector<LineRange> ranges(const DiffScope& scope, const std::string& path) {
  auto found = scope.ranges_of(path);
  return {found.begin(), found.end()};
}

std::string edit_line(const std::string& file, const Json& new_string, const Json& old_string = nullptr) {
  Json use = {{"type", "tool_use"}, {"name", "Edit"}, {"input", {{"file_path", file}}}};
  if (!new_string.is_null()) use["input"]["new_string"] = new_string;
  if (!old_string.is_null()) use["input"]["old_string"] = old_string;
  return Json{{"message", {{"content", Json::array({use})}}}}.dump();
}

std::string write_line(const std::string& file) {
  return Json{{"name", "Write"}, {"input", {{"file_path", file}, {"content", "x"}}}}.dump();
}

// A Write and, on the line after, its result as Claude Code keeps it beside the tool result of
// `answered`; a null `result` leaves the result line out.
std::string write_lines(const std::string& file, const Json& result, const std::string& id = "w1",
                        const Json& answered = Json::array({"w1"})) {
  Json use = {{"type", "tool_use"}, {"id", id}, {"name", "Write"}, {"input", {{"file_path", file}, {"content", "x"}}}};
  std::string lines = Json{{"type", "assistant"}, {"message", {{"content", Json::array({use})}}}}.dump() + "\n";
  if (result.is_null()) return lines;
  Json content = Json::array();
  for (const Json& each : answered) content.push_back({{"type", "tool_result"}, {"tool_use_id", each}});
  return lines + Json{{"type", "user"}, {"message", {{"content", content}}}, {"toolUseResult", result}}.dump() + "\n";
}

// An update's result with one hunk of `lines` from line 1, and its counts.
Json update_result(const std::string& file, const std::vector<std::string>& lines, std::uint64_t old_lines,
                   std::uint64_t new_lines) {
  Json hunk = {{"oldStart", 1}, {"oldLines", old_lines}, {"newStart", 1}, {"newLines", new_lines}, {"lines", lines}};
  return {{"type", "update"}, {"filePath", file}, {"content", "x"}, {"structuredPatch", Json::array({hunk})}};
}

// Where Git cannot be asked, as outside a repository.
LinesByFile no_git(std::span<const FileToPlace> files, const SessionTimeline&) {
  LinesByFile told;
  for (const FileToPlace& file : files) told.emplace(file.location, std::nullopt);
  return told;
}
const SessionChanges kNoGit = no_git;

// Git's answer for every file, as `git_scope` holds its lines.
SessionChanges git_answers(const DiffScope& git_scope, bool since_session_start, bool others_left_out = false) {
  return [&git_scope, since_session_start, others_left_out](std::span<const FileToPlace> files,
                                                            const SessionTimeline&) {
    LinesByFile told;
    for (const FileToPlace& file : files) {
      std::span<const LineRange> lines = git_scope.ranges_of(file.location);
      told.emplace(file.location, SessionLines{{lines.begin(), lines.end()}, since_session_start, others_left_out});
    }
    return told;
  };
}

Expected<DiffScope> scope_at(std::string_view root, const std::string& transcript_path,
                             const SessionChanges& changes = kNoGit) {
  PlacementGuesses guesses;
  SessionTimeline timeline;
  return transcript_scope(root, root, transcript_path, changes, guesses, timeline);
}

Expected<DiffScope> scope_of(const TempDir& dir, const std::string& transcript) {
  dir.write("t.jsonl", transcript);
  return scope_at(dir.path(), dir / "t.jsonl");
}

TEST(TranscriptScope, EditCoversTheLinesOfItsInsertedText) {
  TempDir dir;
  std::string text;
  for (int line = 1; line <= 9; ++line) text += "pass\n";
  text += "first = 1\nsecond = 2\ntwice\ntwice\n";
  dir.write("a.py", text);
  struct Case {
    const char* name;
    Json new_string;
    LineRange want;
  };
  const Case cases[] = {
      {"two lines at line 10", "first = 1\nsecond = 2", {10, 11}},
      {"a trailing line feed ends the text's last line", "first = 1\n", {10, 10}},
      {"first occurrence only", "twice", {12, 12}},
      {"no longer in the file", "gone", kWholeFile},
      {"not a string", 5, kWholeFile},
      {"missing", nullptr, kWholeFile},
  };
  for (const Case& c : cases) {
    Expected<DiffScope> scope = scope_of(dir, edit_line("a.py", c.new_string));
    ASSERT_TRUE(scope) << c.name;
    EXPECT_EQ(ranges(*scope, dir / "a.py"), std::vector<LineRange>{c.want}) << c.name;
  }
}

// An edit changed only the lines where its old and new text differ: the whole lines the two
// share at their start and at their end stay what they were.
TEST(TranscriptScope, EditCoversOnlyTheLinesItChanged) {
  struct Case {
    const char* name;
    const char* file;  // after the edit
    const char* old_string;
    const char* new_string;
    std::vector<LineRange> want;
  };
  const Case cases[] = {
      {"anchored on the lines before", "def f(a):\n    x = a\n    return x\n    helper()\n",
       "    x = a\n    return x", "    x = a\n    return x\n    helper()", {{4, 4}}},
      {"anchored on the lines after", "def h():\n    return 2\n\n\ndef g():\n    return 1\n", "def g():\n    return 1",
       "def h():\n    return 2\n\n\ndef g():\n    return 1", {{1, 4}}},
      {"a line feed at the end is not the next line", "def h():\n    return 2\ndef g():\n    return 1\n", "",
       "def h():\n    return 2\n", {{1, 2}}},
      {"the first line shared from inside a line", "def f(a):\n    return a + 1\n", "(a):\n    return a",
       "(a):\n    return a + 1", {{2, 2}}},
      {"text shared within a line changes it", "x = 12\ny = 2\n", "x = 1", "x = 12", {{1, 1}}},
      {"two lines made one", "x = 1y = 2\n", "x = 1\n", "x = 1", {{1, 1}}},
      {"whole lines only taken away", "a = 1\nc = 3\n", "a = 1\nb = 2\nc = 3", "a = 1\nc = 3", {}},
      {"whole lines taken away at the end", "x = 1\ny = 2\n", "x = 1\nz = 0\n", "x = 1\n", {}},
      {"taken away inside a line", "call(a)\nnext()\n", "call(a, b)\n", "call(a)\n", {{1, 1}}},
      {"nothing changed", "a = 1\n", "a = 1", "a = 1", {}},
      {"only deleted: nothing to place it by", "a = 1\n", "b = 2\n", "", {kWholeFile}},
  };
  // Line ends are line feeds wherever they are CR LF: in the file, as a file written on Windows
  // has them, or in the edit's texts, which an agent reads from such a file with line feeds.
  auto with_cr_lf = [](std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    return text;
  };
  for (const Case& c : cases) {
    for (const char* ends : {"line feeds", "CR LF in the file", "CR LF in the texts"}) {
      const std::string where = std::string(c.name) + ", " + ends;
      const bool file_cr_lf = std::string_view(ends) == "CR LF in the file";
      const bool texts_cr_lf = std::string_view(ends) == "CR LF in the texts";
      TempDir dir;
      dir.write("a.py", file_cr_lf ? with_cr_lf(c.file) : c.file);
      Expected<DiffScope> scope =
          scope_of(dir, edit_line("a.py", texts_cr_lf ? with_cr_lf(c.new_string) : c.new_string,
                                  texts_cr_lf ? with_cr_lf(c.old_string) : c.old_string));
      ASSERT_TRUE(scope) << where;
      EXPECT_EQ(ranges(*scope, dir / "a.py"), c.want) << where;
    }
  }
}

// An edit the agent has edited over since, or one that only deleted, takes its file's lines from
// Git; where Git left out lines of commits that may be another's, the file is named.
TEST(TranscriptScope, EditsWhoseTextIsGoneTakeTheLinesGitReports) {
  TempDir dir;
  for (const char* file : {"changed.py", "as_in_head.py", "placed.py", "deleted.py"}) {
    dir.write(file, "a = 1\nb = 2\nc = 3\n");
  }
  std::string transcript;
  for (const char* file : {"changed.py", "as_in_head.py", "changed.py"}) {
    transcript += edit_line(file, "since replaced") + "\n";
  }
  transcript += edit_line("placed.py", "b = 2") + "\n" + edit_line("deleted.py", "", "d = 4\n") + "\n";
  dir.write("t.jsonl", transcript);

  DiffScope git_scope;
  git_scope.add_range(dir / "changed.py", 2, 3);
  git_scope.add_range(dir / "placed.py", 1, 1);
  git_scope.add_range(dir / "deleted.py", 3, 3);
  struct Case {
    const char* name;
    SessionChanges changes;
    std::vector<LineRange> changed, as_in_head, deleted;
    bool guessed;
    bool unknown_start;
  };
  const Case cases[] = {
      {"Git answers", git_answers(git_scope, true), {{2, 3}}, {}, {{3, 3}}, false, false},
      {"against HEAD only", git_answers(git_scope, false), {{2, 3}}, {}, {{3, 3}}, false, true},
      {"others' commits left out", git_answers(git_scope, true, true), {{2, 3}}, {}, {{3, 3}}, true, false},
      {"Git fails", kNoGit, {kWholeFile}, {kWholeFile}, {kWholeFile}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    int calls = 0;
    PlacementGuesses guesses;
    SessionTimeline timeline;
    Expected<DiffScope> scope = transcript_scope(
        dir.path(), dir.path(), dir / "t.jsonl",
        [&](std::span<const FileToPlace> files, const SessionTimeline& told) {
          ++calls;
          for (const FileToPlace& file : files) asked.push_back(file.location);
          return c.changes(files, told);
        },
        guesses, timeline);
    ASSERT_TRUE(scope) << c.name;
    // Once, about each file whose edits are not all placed.
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(asked, (std::vector<std::string>{dir / "changed.py", dir / "as_in_head.py", dir / "deleted.py"}))
        << c.name;
    EXPECT_EQ(ranges(*scope, dir / "changed.py"), c.changed) << c.name;
    EXPECT_EQ(ranges(*scope, dir / "as_in_head.py"), c.as_in_head) << c.name;
    EXPECT_EQ(ranges(*scope, dir / "deleted.py"), c.deleted) << c.name;
    EXPECT_EQ(ranges(*scope, dir / "placed.py"), (std::vector<LineRange>{{2, 2}})) << c.name;
    const std::vector<std::string> want_guessed_all = {dir / "changed.py", dir / "as_in_head.py", dir / "deleted.py"};
    std::vector<std::string> want_guessed;
    if (c.guessed) want_guessed = want_guessed_all;
    EXPECT_EQ(guesses.lines, want_guessed) << c.name;
    EXPECT_EQ(guesses.unknown_start, c.unknown_start ? want_guessed_all : std::vector<std::string>()) << c.name;
    EXPECT_TRUE(guesses.copies.empty()) << c.name;
  }

  // Edits that are all found ask nothing, a Write's patch among them.
  dir.write("t.jsonl", edit_line("placed.py", "b = 2") + "\n" +
                           write_lines("changed.py", update_result("changed.py", {" a = 1", "+b = 2"}, 1, 2)));
  int asked = 0;
  Expected<DiffScope> scope =
      scope_at(dir.path(), dir / "t.jsonl", [&](std::span<const FileToPlace> files, const SessionTimeline& timeline) {
        ++asked;
        return no_git(files, timeline);
      });
  ASSERT_TRUE(scope);
  EXPECT_EQ(asked, 0);
}

// Git is handed, with each file it is asked about, the whole lines the transcript's records wrote
// there that were not as they were: an edit's new lines but those it shares with its old text at
// their start and end, and the first of a text that may begin inside a line; a created file's
// content.
TEST(TranscriptScope, GitIsHandedWhatTheRecordsWrote) {
  TempDir dir;
  dir.write("edited.py", "a = 1\nb = 2\n");
  dir.write("made.py", "def f():\n    return 2\n");
  Json created = {{"type", "create"}, {"filePath", "made.py"}};
  std::string transcript = edit_line("edited.py", "a = 1\nx = 9\ny = 8\nb = 2\n", "a = 1\nb = 2\n") + "\n" +
                           edit_line("edited.py", "= 7\nz = 6\nw = 5\nv", "= 1\nb") + "\n";
  Json use = {{"type", "tool_use"}, {"id", "w1"}, {"name", "Write"},
              {"input", {{"file_path", "made.py"}, {"content", "def f():\r\n    return 1\r\n"}}}};
  transcript += Json{{"type", "assistant"}, {"message", {{"content", Json::array({use})}}}}.dump() + "\n";
  transcript += Json{{"type", "user"},
                     {"message", {{"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", "w1"}}})}}},
                     {"toolUseResult", created}}
                    .dump() +
                "\n";
  dir.write("t.jsonl", transcript);
  std::map<std::string, std::vector<std::vector<std::string>>> handed;
  PlacementGuesses guesses;
  SessionTimeline timeline;
  Expected<DiffScope> scope = transcript_scope(
      dir.path(), dir.path(), dir / "t.jsonl",
      [&](std::span<const FileToPlace> files, const SessionTimeline& when) {
        for (const FileToPlace& file : files) handed[file.location] = file.written;
        return no_git(files, when);
      },
      guesses, timeline);
  ASSERT_TRUE(scope) << scope.error().chain();
  using Written = std::vector<std::vector<std::string>>;
  EXPECT_EQ(handed, (std::map<std::string, Written>{{dir / "edited.py", Written{{"x = 9", "y = 8"}, {"z = 6", "w = 5"}}},
                                                     {dir / "made.py", Written{{"def f():", "    return 1"}}}}));
}

// A Write over a file changed the lines its patch changed, placed as the pairs of a MultiEdit are;
// one that created its file, or whose patch is not there or does not read as one, takes what Git
// reports of the file since the session started, and the whole file where Git cannot tell.
TEST(TranscriptScope, WriteCoversTheLinesItsPatchChanged) {
  TempDir dir;
  dir.write("w.py", "a = 1\nb = 2\nc = 3\nd = 4\n");
  dir.write("end.py", "a = 1\nb = 2");
  DiffScope git_scope;
  git_scope.add_range(dir / "w.py", 3, 4);
  const SessionChanges git = git_answers(git_scope, true);
  const DiffScope nothing_changed;
  const SessionChanges against_head = git_answers(nothing_changed, false);
  const Json changed_b = update_result("w.py", {" a = 1", "-b = 0", "+b = 2", " c = 3"}, 3, 3);
  struct Case {
    const char* name;
    std::string transcript;
    const SessionChanges* changes;
    std::vector<LineRange> want;
    bool guessed;
  };
  const std::vector<Case> cases = {
      {"its hunk's changed line", write_lines("w.py", changed_b), &kNoGit, {{2, 2}}, false},
      {"a last line without a line feed",
       write_lines("end.py", update_result("end.py", {" a = 1", "-b = 0", "+b = 2", "\\ No newline at end of file"}, 2,
                                           2)),
       &kNoGit, {{2, 2}}, false},
      {"a hunk only taking lines away", write_lines("w.py", update_result("w.py", {" a = 1", "-x = 0", " b = 2"}, 3, 2)),
       &kNoGit, {}, false},
      {"an update that changed nothing",
       write_lines("w.py", {{"type", "update"}, {"filePath", "w.py"}, {"structuredPatch", Json::array()}}), &kNoGit,
       {}, false},
      {"a hunk whose text is gone", write_lines("w.py", update_result("w.py", {"+gone = 0"}, 0, 1)), &git, {{3, 4}},
       false},
      {"counts that do not add up", write_lines("w.py", update_result("w.py", {" a = 1", "+b = 2"}, 1, 3)), &git,
       {{3, 4}}, false},
      {"a line that is no patch line", write_lines("w.py", update_result("w.py", {"?b = 2"}, 0, 1)), &git, {{3, 4}},
       false},
      {"created", write_lines("w.py", {{"type", "create"}, {"filePath", "w.py"}}), &git, {{3, 4}}, false},
      {"created, Git cannot tell", write_lines("w.py", {{"type", "create"}, {"filePath", "w.py"}}), &kNoGit,
       {kWholeFile}, false},
      // Committed before the start Git was asked from, which was itself a guess.
      {"created, the start not told", write_lines("w.py", {{"type", "create"}, {"filePath", "w.py"}}), &against_head,
       {kWholeFile}, false},
      {"no result", write_lines("w.py", nullptr), &git, {{3, 4}}, false},
      {"no result, Git cannot tell", write_lines("w.py", nullptr), &kNoGit, {kWholeFile}, true},
      {"the result of another tool use", write_lines("w.py", changed_b, "w1", Json::array({"w2"})), &kNoGit,
       {kWholeFile}, true},
      {"a result beside two tool results", write_lines("w.py", changed_b, "w1", Json::array({"w1", "w2"})), &kNoGit,
       {kWholeFile}, true},
      {"a result for another file", write_lines("w.py", update_result("v.py", {" a = 1", "+b = 2"}, 1, 2)), &kNoGit,
       {kWholeFile}, true},
  };
  for (const Case& c : cases) {
    dir.write("t.jsonl", c.transcript);
    PlacementGuesses guesses;
    SessionTimeline timeline;
    Expected<DiffScope> scope =
        transcript_scope(dir.path(), dir.path(), dir / "t.jsonl", *c.changes, guesses, timeline);
    ASSERT_TRUE(scope) << c.name;
    const std::string file = std::string_view(c.name).starts_with("a last line") ? dir / "end.py" : dir / "w.py";
    EXPECT_EQ(ranges(*scope, file), c.want) << c.name;
    EXPECT_EQ(guesses.unknown_start, c.guessed ? std::vector<std::string>{file} : std::vector<std::string>())
        << c.name;
  }
}

// Git is told, once, when the session began, as soon as an entry gives the time (UTC, ISO 8601
// with a fraction and a zone, as Claude Code writes it), and when each of the agent's turns ran:
// from the user's prompt to the turn's last entry, the last turn to the gate's call. A tool's
// result handed back, a side task's prompt and a note the agent's tools wrote begin no turn.
TEST(TranscriptScope, GitIsToldWhenTheSessionAndItsTurnsRan) {
  TempDir dir;
  dir.write("a.py", "a = 1\n");
  auto dated = [](const std::string& line, const char* stamp) {
    Json entry = Json::parse(line);
    entry["timestamp"] = stamp;
    return entry.dump();
  };
  auto user = [](const Json& content, const char* flag = nullptr) {
    Json entry = {{"type", "user"}, {"message", {{"role", "user"}, {"content", content}}}};
    if (flag != nullptr) entry[flag] = true;
    return entry.dump();
  };
  const std::string gone = edit_line("a.py", "since replaced");
  const std::string result = user(Json::array({{{"type", "tool_result"}, {"tool_use_id", "t1"}}}));
  constexpr std::uint64_t kRunsOn = std::numeric_limits<std::uint64_t>::max();
  using Turn = SessionTimeline::Turn;
  struct Case {
    const char* name;
    std::string transcript;
    std::optional<std::uint64_t> began;
    std::vector<Turn> turns;
  };
  const Case cases[] = {
      {"the first dated entry", "{\"type\":\"summary\"}\n" + dated(gone, "2026-12-17T21:28:29.512Z") + "\n" +
                                    dated(gone, "2026-12-17T22:00:00.000Z"),
       1797542909, {Turn{1797542909, kRunsOn}}},
      {"an offset", dated(gone, "2026-12-17T22:28:29+01:00"), 1797542909, {Turn{1797542909, kRunsOn}}},
      {"no fraction, lower-case zone", dated(gone, "1970-01-02T00:00:00z"), 86400, {Turn{86400, kRunsOn}}},
      {"not a time", dated(gone, "yesterday") + "\n" + dated(gone, "2026-13-17T21:28:29Z"), std::nullopt, {}},
      {"no dated entry", gone, std::nullopt, {}},
      {"two turns",
       dated(gone, "1970-01-01T00:00:50Z") + "\n" + dated(user("go"), "1970-01-01T00:01:40Z") + "\n" +
           dated(gone, "1970-01-01T00:01:45Z") + "\n" + dated(result, "1970-01-01T00:01:46Z") + "\n" +
           dated(user(Json::array({{{"type", "text"}, {"text", "more"}}})), "1970-01-01T00:03:20Z") + "\n" +
           dated(user("side task", "isSidechain"), "1970-01-01T00:03:21Z") + "\n" +
           dated(user("note", "isMeta"), "1970-01-01T00:03:22Z") + "\n" + dated(gone, "1970-01-01T00:03:23Z"),
       50, {Turn{50, 50}, Turn{100, 106}, Turn{200, kRunsOn}}},
      // What comes before the first dated prompt is a turn where the agent acted in it, and only then.
      {"the agent's use before any prompt",
       dated(gone, "1970-01-01T00:00:50Z") + "\n" + dated(result, "1970-01-01T00:00:55Z"), 50,
       {Turn{50, kRunsOn}}},
      {"the user's note before the first prompt",
       dated(user("note", "isMeta"), "1970-01-01T00:00:50Z") + "\n" + dated(user("go"), "1970-01-01T00:01:40Z") +
           "\n" + dated(gone, "1970-01-01T00:01:45Z"),
       50, {Turn{100, kRunsOn}}},
  };
  for (const Case& c : cases) {
    dir.write("t.jsonl", c.transcript);
    std::vector<SessionTimeline> told;
    PlacementGuesses guesses;
    SessionTimeline timeline;
    Expected<DiffScope> scope = transcript_scope(
        dir.path(), dir.path(), dir / "t.jsonl",
        [&](std::span<const FileToPlace> files, const SessionTimeline& when) {
          told.push_back(when);
          return no_git(files, when);
        },
        guesses, timeline);
    ASSERT_TRUE(scope) << c.name;
    ASSERT_EQ(told.size(), 1u) << c.name;
    for (const SessionTimeline& each : {told.front(), timeline}) {
      EXPECT_EQ(each.began, c.began) << c.name;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> turns, want;
      for (const Turn& turn : each.turns) turns.emplace_back(turn.from, turn.to);
      for (const Turn& turn : c.turns) want.emplace_back(turn.from, turn.to);
      EXPECT_EQ(turns, want) << c.name;
    }
  }
}

// A text that stands more than once is the agent's where the working tree changed since the
// session started. Where that is a guess, the file is named.
TEST(TranscriptScope, RepeatedTextIsPlacedWhereGitReportsChanges) {
  TempDir dir;
  const std::string text = "size = 1\nx = 0\nsize = 1\nx = 0\nsize = 1\n";
  for (const char* file : {"a.py", "b.py"}) dir.write(file, text);
  dir.write("t.jsonl", edit_line("a.py", "size = 1") + "\n" + edit_line("b.py", "size = 1") + "\n");
  struct Case {
    const char* name;
    std::vector<LineRange> changed;  // in each file, as Git reports it
    bool git_answers;
    bool since_session_start;
    bool others_left_out;
    std::vector<LineRange> want;
    bool guessed;
  };
  const Case cases[] = {
      {"the occurrence that changed", {{3, 3}}, true, true, false, {{3, 3}}, false},
      {"every one that changed", {{2, 3}, {5, 5}}, true, true, false, {{3, 3}, {5, 5}}, false},
      {"a new file, changed throughout", {kWholeFile}, true, true, false, {{1, 1}, {3, 3}, {5, 5}}, false},
      {"against HEAD only", {{3, 3}}, true, false, false, {{3, 3}}, true},
      {"others' commits left out", {{3, 3}}, true, true, true, {{3, 3}}, true},
      {"none changed: the first", {{2, 2}}, true, true, false, {{1, 1}}, true},
      {"Git fails: the first", {{3, 3}}, false, true, false, {{1, 1}}, true},
  };
  for (const Case& c : cases) {
    DiffScope git_scope;
    for (const char* file : {"a.py", "b.py"}) {
      for (const LineRange& range : c.changed) git_scope.add_range(dir / file, range.start, range.end);
    }
    PlacementGuesses guesses;
    SessionTimeline timeline;
    Expected<DiffScope> scope = transcript_scope(
        dir.path(), dir.path(), dir / "t.jsonl",
        c.git_answers ? git_answers(git_scope, c.since_session_start, c.others_left_out) : kNoGit, guesses,
        timeline);
    ASSERT_TRUE(scope) << c.name;
    EXPECT_EQ(ranges(*scope, dir / "a.py"), c.want) << c.name;
    EXPECT_EQ(ranges(*scope, dir / "b.py"), c.want) << c.name;
    std::vector<std::string> want_guessed;
    if (c.guessed) want_guessed = {dir / "a.py", dir / "b.py"};
    EXPECT_EQ(guesses.copies, want_guessed) << c.name;
    EXPECT_TRUE(guesses.lines.empty()) << c.name;
  }
}

TEST(TranscriptScope, ToolUsesAreFoundInEveryShapeAndNesting) {
  TempDir dir;
  dir.write("a.py", "x = 1\n");
  dir.write("b.py", "y = 2\n");
  const std::string transcript =
      "\n  \t\r\n{}\r\n" +
      Json{{"tool_name", "Write"}, {"tool_input", {{"file_path", dir / "a.py"}}}}.dump() + "\n" +
      // "name" wins over "tool_name", even when it is not a string.
      Json{{"name", 3}, {"tool_name", "Write"}, {"input", {{"file_path", "b.py"}}}}.dump() + "\n" +
      Json{{"name", "edit"}, {"input", {{"file_path", "b.py"}}}}.dump() + "\n" +
      Json{{"name", "Read"}, {"input", {{"file_path", "b.py"}}}}.dump() + "\n" +
      Json{{"name", "Write"}, {"input", {{"file_path", 7}}}}.dump() + "\n" +
      // A tool use inside another one is found too.
      Json{{"name", "Task"},
           {"input",
            {{"file_path", "b.py"},
             {"log", {{"name", "Edit"}, {"input", {{"file_path", "./b.py"}, {"new_string", "y = 2"}}}}}}}}
          .dump();
  Expected<DiffScope> scope = scope_of(dir, transcript);
  ASSERT_TRUE(scope) << scope.error().chain();
  EXPECT_EQ(scope->file_count(), 2u);
  EXPECT_EQ(ranges(*scope, dir / "a.py"), std::vector<LineRange>{kWholeFile});
  EXPECT_EQ(ranges(*scope, dir / "b.py"), (std::vector<LineRange>{{1, 1}}));
}

TEST(TranscriptScope, FailuresCarryTheirContext) {
  TempDir dir;
  Expected<DiffScope> missing = scope_at(dir.path(), dir / "none.jsonl");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "reading Claude transcript " + (dir / "none.jsonl"));

  dir.write("a.py", "x = 1\n");
  Expected<DiffScope> broken = scope_of(dir, write_line("a.py") + "\n{\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "parsing Claude transcript JSONL");
  EXPECT_EQ(broken.error().chain().find("[json.exception"), std::string::npos) << broken.error().chain();

  Expected<DiffScope> not_utf8 = scope_of(dir, write_line("a.py") + "\n\"\xff\"\n");
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().chain(),
            "reading Claude transcript " + (dir / "t.jsonl") + ": stream did not contain valid UTF-8");
}

TEST(TranscriptScope, NamedPipesAreRefusedInsteadOfWaitedFor) {
  RAVLET_POSIX_ONLY("Windows has no named pipes in the file system");
  TempDir dir;
  dir.fifo("pipe.jsonl");
  Expected<DiffScope> transcript = scope_at(dir.path(), dir / "pipe.jsonl");
  ASSERT_FALSE(transcript);
  EXPECT_EQ(transcript.error().message(), "reading Claude transcript " + (dir / "pipe.jsonl"));

  // An edited file that is a pipe is not read; the edit covers it whole.
  dir.fifo("pipe.py");
  Expected<DiffScope> scope = scope_of(dir, edit_line("pipe.py", "x"));
  ASSERT_TRUE(scope);
  EXPECT_EQ(ranges(*scope, dir / "pipe.py"), std::vector<LineRange>{kWholeFile});
}

TEST(TranscriptScope, FilesOutsideTheRootAreLeftOut) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  TempDir outside;
  outside.write("secret.py", "x = 1\n");
  TempDir dir;
  dir.make_directory("pkg");
  dir.write("pkg/a.py", "x = 1\n");
  dir.symlink(outside.path(), "pkg/linked");
  dir.symlink(outside / "secret.py", "pkg/file_link.py");
  const std::string root = dir / "pkg";
  const std::vector<std::string> escapes = {
      outside / "secret.py", "../t.jsonl", "linked/secret.py", "file_link.py", "linked/new.py", "missing/../../x.py",
  };
  std::string transcript;
  for (const std::string& path : escapes) transcript += write_line(path) + "\n" + edit_line(path, "x") + "\n";
  // Inside: an existing file, a file not written yet, and a detour that comes back.
  transcript += write_line("a.py") + "\n" + write_line("new/b.py") + "\n" + write_line("../pkg/c.py") + "\n";
  dir.write("t.jsonl", transcript);
  Expected<DiffScope> scope = scope_at(root, dir / "t.jsonl");
  ASSERT_TRUE(scope) << scope.error().chain();
  for (const std::string& path : escapes) EXPECT_FALSE(scope->contains_file(platform::join_path(root, path))) << path;
  EXPECT_EQ(scope->file_count(), 3u);
  EXPECT_TRUE(scope->contains_file(root + "/a.py"));
  EXPECT_TRUE(scope->contains_file(root + "/new/b.py"));
  EXPECT_TRUE(scope->contains_file(root + "/../pkg/c.py"));
}

// A line nested as deep as the JSON reader refuses is damaged, and a damaged line fails the scope.
TEST(TranscriptScope, LinesNestedTooDeepAreRefusedLikeDamagedLines) {
  TempDir dir;
  dir.write("a.py", "x = 1\n");
  const std::string shallow = std::string(100, '[') + write_line("a.py") + std::string(100, ']');
  Expected<DiffScope> scope = scope_of(dir, shallow);
  ASSERT_TRUE(scope) << scope.error().chain();
  EXPECT_TRUE(scope->contains_file(dir / "a.py"));
  constexpr int kDepth = 200000;
  const std::string deep = std::string(kDepth, '[') + write_line("a.py") + std::string(kDepth, ']');
  scope = scope_of(dir, write_line("a.py") + "\n" + deep);
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().chain(), "parsing Claude transcript JSONL: JSON nested 128 or more levels deep");
}

}  // namespace
}  // namespace ravlet::mcp
