#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>


#include "profiles/registry.h"
#include "spine/parser/parse_driver.h"
#include "spine/parser/parse_timing.h"
#include "spine/parser/tree_memory.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

class ParseDriverTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    dir_.write(name, content);
    return dir_ / name;
  }

  testing::TempDir dir_;
};

Expected<SourceFile> parse_text(const std::string& path, const std::string& content) {
  SourceParser parser;
  return parse_source_file(SourceFingerprint{path, content, content_hash(content)}, parser);
}

TEST_F(ParseDriverTest, KeepsInputOrder) {
  std::vector<std::string> paths = {write("a.py", "x = 1\n"), write("b.py", "s = '\xFF'\n"),
                                    write("c.pyi", "def f() -> int: ...\n")};
  ParseOutcome outcome = parse_files(paths);

  ASSERT_EQ(outcome.parsed.size(), 2u);
  EXPECT_EQ(outcome.parsed[0].path, paths[0]);
  EXPECT_EQ(outcome.parsed[1].path, paths[2]);
  EXPECT_EQ(outcome.parsed[1].language, Language::Python);

  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].stage, Stage::parse);
  EXPECT_EQ(outcome.failed[0].file, paths[1]);
  EXPECT_EQ(outcome.failed[0].message, "reading " + paths[1] + ": stream did not contain valid UTF-8");
}

// Large files are parsed on a few workers of their own, beside the others; every file still
// comes back once, in input order.
TEST_F(ParseDriverTest, LargeFilesAmongSmallOnesKeepInputOrder) {
  std::string large;
  while (large.size() < 257 * 1024) large += "value_" + std::to_string(large.size()) + " = 1\n";
  auto is_large = [](std::size_t i) { return i % 6 == 1; };
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < 12; ++i) {
    std::string own = (is_large(i) ? "last" : "small") + std::to_string(i);
    paths.push_back(write("f" + std::to_string(i) + ".py", (is_large(i) ? large : "") + own + " = 2\n"));
  }
  ParseOutcome outcome = parse_files(paths);
  ASSERT_TRUE(outcome.failed.empty());
  ASSERT_EQ(outcome.parsed.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(outcome.parsed[i].path, paths[i]);
    std::string own = (is_large(i) ? "last" : "small") + std::to_string(i);
    EXPECT_TRUE(outcome.parsed[i].facts->top_level_kinds.contains(own)) << paths[i];
  }
}

TEST_F(ParseDriverTest, FingerprintedSourcesParseWithoutReading) {
  std::vector<SourceFingerprint> sources = {{"gone/a.py", "import os\n", content_hash("import os\n")},
                                            {"gone/b.txt", "x\n", content_hash("x\n")}};
  ParseOutcome outcome = parse_fingerprinted_sources(sources);
  ASSERT_EQ(outcome.parsed.size(), 1u);
  EXPECT_EQ(outcome.parsed[0].facts->imports.at(0).file_stem, "a");
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].message, "no language profile for gone/b.txt");
}

TEST_F(ParseDriverTest, UnreadableFileBecomesADiagnostic) {
  RAVLET_POSIX_ONLY("POSIX error texts");
  std::string missing = dir_ / "missing.py";
  SourceParser parser;
  FileParseResult result = read_and_parse_file(missing, parser);
  ASSERT_TRUE(std::holds_alternative<Diagnostic>(result));
  EXPECT_EQ(std::get<Diagnostic>(result),
            (Diagnostic{Stage::parse, missing, "reading " + missing + ": No such file or directory (os error 2)"}));
}

// Swapped for a named pipe after the crawl saw a regular file: reported as the crawl reports a
// pipe, and the worker does not wait for a writer.
TEST_F(ParseDriverTest, NamedPipeIsSkippedWithoutBlocking) {
  RAVLET_POSIX_ONLY("Windows has no named pipes in the file system; RegularFileReading.RefusesADevice is the Windows counterpart");
  std::string pipe = dir_ / "pipe.py";
  ASSERT_TRUE(testing::make_fifo(pipe));
  ParseOutcome outcome = parse_files({pipe});
  EXPECT_TRUE(outcome.parsed.empty());
  EXPECT_EQ(outcome.failed, (std::vector<Diagnostic>{{Stage::discover, pipe, "not a regular file (named pipe); skipped"}}));
}

TEST(ParseSourceFileTest, ExtensionSelectsTheProfile) {
  struct Case {
    const char* path;
    bool parsed;
  };
  const Case cases[] = {{"pkg/a.py", true},     {"pkg/stub.pyi", true}, {"pkg/a.PY", false},
                        {"pkg/a.pyc", false},   {"pkg/.py", false},     {"pkg/py", false},
                        {"pkg.py/readme", false}};
  for (const auto& c : cases) {
    Expected<SourceFile> file = parse_text(c.path, "x = 1\n");
    EXPECT_EQ(file.has_value(), c.parsed) << c.path;
    if (!file) {
      EXPECT_EQ(file.error().chain(), std::string("no language profile for ") + c.path);
    }
  }
}

TEST(ParseSourceFileTest, CountsLines) {
  struct Case {
    const char* content;
    std::uint32_t lines;
  };
  const Case cases[] = {{"", 0}, {"x", 1}, {"x\n", 2}, {"x\ny", 2}, {"\n\n", 3}};
  for (const auto& c : cases) EXPECT_EQ(parse_text("a.py", c.content)->line_count, c.lines) << c.content;
}

TEST(ParseSourceFileTest, StemGoesIntoImportRecords) {
  struct Case {
    const char* path;
    const char* stem;
  };
  const Case cases[] = {{"./pkg/mod.py", "mod"},
                        {"pkg/a.b.pyi", "a.b"},
#ifdef _WIN32
                        {"pkg\\win.py", "win"},
#else
                        // A backslash belongs to the name outside Windows.
                        {"pkg\\win.py", "pkg\\win"},
                        {"pkg/x\\.py", "x\\"},
#endif
                        {"pkg/\xC3\xA9t\xC3\xA9.py", "\xC3\xA9t\xC3\xA9"},
                        {"pkg/bad\xFF.py", "bad\xEF\xBF\xBD"}};
  for (const auto& c : cases) {
    Expected<SourceFile> file = parse_text(c.path, "import os\n");
    ASSERT_TRUE(file) << c.path;
    EXPECT_EQ(file->facts->imports.at(0).file_stem, c.stem);
  }
}

TEST(ParseSourceFileTest, SyntaxErrorsStillParse) {
  Expected<SourceFile> file = parse_text("a.py", "def broken(:\n  return (\nimport os\n");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->line_count, 4u);
}

// Module and expression statement add two levels, each list one, and the innermost list's
// brackets one more: n nested lists make a tree n + 2 levels deep.
std::string nested_lists(int count) { return std::string(count, '[') + std::string(count, ']') + "\n"; }

TEST(ParseSourceFileTest, DepthGuardRefusesTreesDeeperThanTheLimit) {
  // Wide but shallow statements around the deep one hold far more nodes than the limit, so the
  // guard has to find the one deep branch among them.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "x = [1, (2, {3: 4})]\n";
  for (const std::string& around : {std::string(), wide}) {
    Expected<SourceFile> at_limit = parse_text("deep.py", around + nested_lists(510) + around);
    EXPECT_TRUE(at_limit) << at_limit.error().chain();

    Expected<SourceFile> too_deep = parse_text("deep.py", around + nested_lists(511) + around);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().chain(), "parsing deep.py: syntax tree deeper than 512 levels; skipping (DoS guard)");

    // A reader that walks the tree itself is held to the same limit.
    SourceParser parser;
    EXPECT_TRUE(parse_syntax_tree(around + nested_lists(510) + around, python_profile(), parser));
    Expected<SyntaxTree> refused = parse_syntax_tree(around + nested_lists(511) + around, python_profile(), parser);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain(), "syntax tree deeper than 512 levels; skipping (DoS guard)");
  }
  EXPECT_TRUE(parse_text("wide.py", wide + wide));
}

// A parse that works past its step limit is refused, naming the file as the tree limit does. The
// steps are counted per parse: a file that fits is not refused for what the parser did before.
TEST(ParseSourceFileTest, StepLimitRefusesAParseThatWorksTooLong) {
  std::string block = "def f():\n    x = 1\n";
  for (int line = 0; line < 2000; ++line) block += "    # comment\n";
  std::string fits;
  for (int line = 0; line < 20; ++line) fits += "x = 1\n";
  SourceParser parser(20'000);
  for (int round = 0; round < 2; ++round) {
    Expected<SourceFile> refused =
        parse_source_file(SourceFingerprint{"block.py", block, content_hash(block)}, parser);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain(),
              "parsing block.py: source of 28019 bytes needs over 20000 parse steps; skipping (DoS guard)");
    Expected<SourceFile> parsed = parse_source_file(SourceFingerprint{"fits.py", fits, content_hash(fits)}, parser);
    EXPECT_TRUE(parsed) << parsed.error().chain();
  }
  EXPECT_TRUE(parse_text("block.py", block));
}

// Every tree the guard lets through is visited, on whichever thread of the pool takes it and in
// every build: the visitor must not need a stack frame per level.
TEST_F(ParseDriverTest, TreesAtTheDepthLimitAreVisitedOnEveryWorker) {
  // Module, expression statement and assignment, then one level per operator and the last name.
  constexpr int kOperators = 509;
  std::string deep = "x = a";
  for (int i = 0; i < kOperators; ++i) deep += "/m";
  deep += "\n";
  std::vector<std::string> paths;
  for (int i = 0; i < 16; ++i) paths.push_back(write("deep" + std::to_string(i) + ".py", deep));
  ParseOutcome outcome = parse_files(paths);
  ASSERT_TRUE(outcome.failed.empty()) << outcome.failed.front().message;
  ASSERT_EQ(outcome.parsed.size(), paths.size());
  for (const SourceFile& file : outcome.parsed) {
    EXPECT_EQ(file.facts->name_counts.size(), 3u);  // x, a and m
  }
  std::string too_deep = "x = a/m" + deep.substr(5);
  EXPECT_FALSE(parse_text("deeper.py", too_deep));
}

// A worker's parser keeps working storage from file to file; nothing of one file may reach the
// next, whether the next is longer or shorter.
TEST(ParseSourceFileTest, ReusedParserGivesTheFactsOfAFreshOne) {
  const std::string texts[] = {"def f(a):\n    return g(a) + 1\n", "x = [1, 2, 3]\ny = x\n",
                               "def h(b):\n    if b:\n        return b.c(d)\n    return None\n", "", "z = 1\n"};
  SourceParser reused;
  for (const std::string& text : texts) {
    Expected<SourceFile> fresh = parse_text("a.py", text);
    Expected<SourceFile> again = parse_source_file(SourceFingerprint{"a.py", text, content_hash(text)}, reused);
    ASSERT_TRUE(fresh && again) << text;
    EXPECT_EQ(again->facts->token_classes, fresh->facts->token_classes) << text;
    EXPECT_EQ(again->facts->token_positions, fresh->facts->token_positions) << text;
    EXPECT_EQ(again->facts->token_hashes, fresh->facts->token_hashes) << text;
  }
}

// A reader of the module graph alone gets every import as the full walk records it (scope,
// guard, order, names) and none of the other facts.
TEST(ParseSourceFileTest, ImportsOnlyKeepsTheImportsOfTheFullWalk) {
  const std::string texts[] = {
      "import os, sys as system\nfrom . import a\nfrom ..pkg.mod import (b as c, d)\nfrom x import *\n",
      "def f():\n    import inner\n    class K:\n        from q import r\n        def m(self):\n"
      "            import deepest\n    lambda: 1\n    import after_lambda\n",
      "from typing import TYPE_CHECKING\nif TYPE_CHECKING:\n    import typed\n    if other:\n"
      "        import both\nelif x:\n    import in_elif\nelse:\n    import in_else\n"
      "if typing.TYPE_CHECKING:\n    from t import u\nif not_a_guard:\n    import plain\n",
      "@decorate\ndef g():\n    \"\"\"import nothing\"\"\"\n    # import none\n    x = f'{os.path}'\n"
      "    import in_decorated\n",
      "class (:\n    import after_error\ndef (x:\nimport at_the_end\n",
      "x = foo(\nimport inside_a_broken_call\n", "print(lambda: (\nimport in_broken_lambda))\ny = [1,\nimport z\n",
      "if (a and\n    import broken_condition):\n    import body\n",
      "try:\n    import fast\nexcept ImportError:\n    import slow\nwith ctx:\n    import managed\n"
      "match v:\n    case 1:\n        import matched\n",
      "if __name__ == '__main__':\n    import script\n    try:\n        import deeper\n    except E:\n"
      "        pass\n    def f():\n        import in_function\nelse:\n    import on_import\n"
      "if \"__main__\" == __name__:\n    import swapped\nif __name__ == \"__main__\" and x:\n    import not_a_guard\n",
      "",
  };
  std::size_t guarded = 0, scoped = 0, script_only = 0;
  for (const std::string& text : texts) {
    const SourceFingerprint source{"pkg/mod.py", text, content_hash(text)};
    SourceParser parser;
    Expected<SourceFile> full = parse_source_file(source, parser);
    Expected<SourceFile> lean = parse_source_file(source, parser, nullptr, ParseOptions{.imports_only = true});
    ASSERT_TRUE(full && lean) << text;
    EXPECT_EQ(lean->facts->imports, full->facts->imports) << text;
    EXPECT_EQ(full->facts->imports.empty(), text.empty()) << text;
    for (const ImportRecord& record : full->facts->imports) {
      guarded += record.type_only;
      scoped += record.scope.has_value();
      script_only += record.script_only;
    }
    EXPECT_EQ(lean->line_count, full->line_count);
    EXPECT_TRUE(lean->facts->functions.empty() && lean->facts->classes.empty() &&
                lean->facts->name_counts.empty() && lean->facts->token_hashes.empty())
        << text;
  }
  EXPECT_EQ(guarded, 3u);
  EXPECT_GT(scoped, 0u);
  EXPECT_EQ(script_only, 3u);  // script, deeper, swapped
}

TEST(ParseSourceFileTest, IdentityDependsOnPathAndLanguageOnly) {
  Expected<SourceFile> first = parse_text("pkg/a.py", "x = 1\n");
  Expected<SourceFile> edited = parse_text("pkg/a.py", "x = 2\n");
  Expected<SourceFile> other = parse_text("pkg/b.py", "x = 1\n");
  ASSERT_TRUE(first && edited && other);
  EXPECT_EQ(first->identity.id, edited->identity.id);
  EXPECT_NE(first->identity.id, other->identity.id);
  EXPECT_NE(first->identity.content_hash, edited->identity.content_hash);
  EXPECT_EQ(first->identity.path, "pkg/a.py");
  EXPECT_EQ(first->identity.id, SourceFile::new_identity("pkg/a.py", Language::Python, 0).id);
  EXPECT_NE(first->identity.id, SourceFile::new_identity("pkg/a.py", Language::Rust, 0).id);
  // Invalid bytes in a path hash like the replacement character.
  EXPECT_EQ(SourceFile::new_identity("a\xFF.py", Language::Python, 0).id,
            SourceFile::new_identity("a\xEF\xBF\xBD.py", Language::Python, 0).id);
}

TEST(ContentHashTest, IsKeylessSipHash13OverTheExactBytes) {
  EXPECT_EQ(content_hash("abc"), 13851880170939887858ULL);
  EXPECT_EQ(content_hash("hello world, this is longer"), 14963448555708311481ULL);
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  EXPECT_EQ(content_hash(all_bytes), 3579909164457460488ULL);
}

TEST_F(ParseDriverTest, ConcurrentScansCountOnlyTheirOwnParseWork) {
  std::string big;
  for (int i = 0; i < 1000; ++i) big += "def f" + std::to_string(i) + "(a, b):\n    return a + b * 2\n";
  std::vector<std::string> busy_paths;
  for (int i = 0; i < 8; ++i) busy_paths.push_back(write("big" + std::to_string(i) + ".py", big));
  const std::vector<std::string> idle_paths(64, dir_ / "missing.py");

  // The idle scan times itself while the busy one works; a scan without counters times nothing.
  ParseTimingCounters busy;
  ParseTimingCounters idle;
  std::thread busy_scan([&] { parse_files(busy_paths, &busy); });
  std::thread idle_scan([&] { parse_files(idle_paths, &idle); });
  std::thread untimed_scan([&] { parse_files(busy_paths); });
  busy_scan.join();
  idle_scan.join();
  untimed_scan.join();

  EXPECT_GT(busy.tree.load(), 0u);
  EXPECT_GT(busy.walk.load(), 0u);
  for (const std::atomic<std::uint64_t>* counter : {&idle.read, &idle.hash, &idle.tree, &idle.depth, &idle.walk}) {
    EXPECT_EQ(counter->load(), 0u);
  }
}

// The tree limits count what trees hold: a freed tree is taken off again, on the thread that
// frees it, whichever thread built it, and the process's count comes back to where it was.
TEST(TreeMemoryTest, FreedTreesAreTakenOffTheCount) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "value_" + std::to_string(i) + " = [1, (2, {3: 4})]\n";
  SourceParser parser;
  // A first parse leaves the parser its working storage, which it keeps.
  ASSERT_TRUE(parse_syntax_tree(text, python_profile(), parser));
  const std::int64_t thread_before = tree_bytes_of_thread();
  const std::int64_t process_before = tree_bytes_held();

  Expected<SyntaxTree> tree = parse_syntax_tree(text, python_profile(), parser);
  ASSERT_TRUE(tree);
  const std::int64_t tree_bytes = tree_bytes_of_thread() - thread_before;
  EXPECT_GT(tree_bytes, std::int64_t{1} << 20);
  EXPECT_LT(tree_bytes, std::int64_t{32} << 20);

  std::thread([&] {
    const std::int64_t freeing_before = tree_bytes_of_thread();
    tree->reset();
    EXPECT_EQ(tree_bytes_of_thread() - freeing_before, -tree_bytes);
  }).join();
  EXPECT_EQ(tree_bytes_of_thread() - thread_before, tree_bytes);
  // Each thread adds to the process's count in steps well under a megabyte.
  EXPECT_LT(std::abs(tree_bytes_held() - process_before), std::int64_t{1} << 20);
}

// Whether a file passes the tree limit is a property of the file: its tree counts the same on every
// thread, at once or alone, whatever the heaps of those threads held before.
TEST(TreeMemoryTest, ATreeCountsTheSameOnEveryThread) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "row_" + std::to_string(i) + " = {'a': [1, 2.5, None], 'b': (x, y)}\n";
  auto count = [&] {
    SourceParser parser;
    const std::int64_t before = tree_bytes_of_thread();
    Expected<SyntaxTree> tree = parse_syntax_tree(text, python_profile(), parser);
    EXPECT_TRUE(tree);
    return tree_bytes_of_thread() - before;
  };
  const std::int64_t alone = count();
  EXPECT_GT(alone, std::int64_t{1} << 20);
  std::vector<std::int64_t> counts(4);
  std::vector<std::thread> threads;
  for (std::int64_t& each : counts) threads.emplace_back([&] { each = count(); });
  for (std::thread& thread : threads) thread.join();
  for (std::int64_t each : counts) EXPECT_EQ(each, alone);
  EXPECT_EQ(count(), alone);
}

}  // namespace
}  // namespace ravlet
