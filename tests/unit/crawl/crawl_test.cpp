/*
 * Tests crawl_sources and crawl_sources_with_manifests by building small trees in temporary
 * folders and crawling them with no global Git excludes unless a case names a file. Each test
 * compares the returned files, compiled modules, kept texts and diagnostics against expected
 * lists. The helper `below` strips the root and one separator, so expectations are written with
 * "/" on every platform. Table-driven cases cover ignore-file precedence, exclude globs, how the
 * root is spelled, path order, links and special files, and independence from the thread count.
 * The last test checks how a nested WalkError becomes one Diagnostic.
 */
#include "crawl/crawl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

using testing::TempDir;

// A file to create in a test tree; the default empty content makes an empty file.
struct TreeFile {
  std::string_view path;
  std::string_view content = "";
};

// Adding this entry makes its tree a Git repository, which the cases need before .gitignore and
// info/exclude take any effect.
constexpr TreeFile kRepository{".git/HEAD", "ref: refs/heads/main\n"};

// No global excludes file unless a test names one, so the user's own Git set-up stays out.
WalkOptions isolated(std::string global_excludes = "", unsigned threads = 0) {
  // The thread count is passed through unchanged, zero included; tests that compare counts pass 1,
  // 4 or 8 explicitly.
  WalkOptions options;
  options.global_excludes_file = std::move(global_excludes);
  options.threads = threads;
  return options;
}

GlobSet globs(const std::vector<std::string>& patterns) {
  // On a bad pattern this records a test failure naming the patterns and returns an empty GlobSet,
  // so the test goes on and fails on its expectations instead of crashing.
  Expected<GlobSet> compiled = compile_globs(patterns);
  EXPECT_TRUE(compiled.has_value()) << ::testing::PrintToString(patterns);
  return compiled ? std::move(*compiled) : GlobSet();
}

// The paths below `root`, written with "/" as the expectations are; the crawl joins them with the
// platform's separator.
std::vector<std::string> below(const std::vector<std::string>& paths, const std::string& root) {
  std::vector<std::string> relative;
  for (const std::string& path : paths) {
    // Exactly one separator is assumed after the root: root "/t/x" and path "/t/x/pkg/a.py" give
    // "pkg/a.py".
    EXPECT_TRUE(path.starts_with(root + kPreferredSeparator)) << path;
    std::string rest = path.substr(root.size() + 1);
    // Where the separator is not "/", a literal "/" left in the rest could not be told from a
    // converted separator, so it is flagged before the separators are rewritten.
    if (kPreferredSeparator != '/') {
      EXPECT_EQ(rest.find('/'), std::string::npos) << path;
      std::replace(rest.begin(), rest.end(), kPreferredSeparator, '/');
    }
    relative.push_back(std::move(rest));
  }
  return relative;
}

// Moves the process-wide working directory for the object's lifetime; the destructor restores it
// even when an ASSERT leaves the scope early.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& path) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// One precedence case: files written into a fresh tree, the expected paths, an optional crawl root
// below the tree and optional text for a separate global excludes file.
struct IgnoreCase {
  std::string_view name;
  std::vector<TreeFile> files;
  std::vector<std::string> expected;  // relative to the crawl root
  std::string_view root = "";         // the crawl root below the tree, if not the tree itself
  std::string_view global_excludes = "";
};

TEST(Crawl, IgnoreFilesAndTheirPrecedence) {
  // Worked example: in "the deeper .gitignore decides first" the root file ignores gen_*.py and
  // pkg/.gitignore whitelists gen_keep.py, so gen_a.py and pkg/gen_b.py go and only
  // pkg/gen_keep.py stays. Expected lists are in path order.
  const IgnoreCase cases[] = {
      {".gitignore outside a repository has no effect", {{".gitignore", "a.py\n"}, {"a.py"}, {"b.py"}}, {"a.py", "b.py"}},
      {".gitignore inside a repository", {kRepository, {".gitignore", "a.py\n"}, {"a.py"}, {"b.py"}}, {"b.py"}},
      {".ignore outside a repository", {{".ignore", "a.py\n"}, {"a.py"}, {"b.py"}}, {"b.py"}},
      {"negation",
       {kRepository, {".gitignore", "*.py\n!keep.py\n"}, {"keep.py"}, {"drop.py"}, {"pkg/keep.py"}, {"pkg/drop.py"}},
       {"keep.py", "pkg/keep.py"}},
      {"anchors",
       {kRepository, {".gitignore", "/top.py\nsub/mid.py\n"}, {"top.py"}, {"pkg/top.py"}, {"sub/mid.py"},
        {"pkg/sub/mid.py"}},
       {"pkg/sub/mid.py", "pkg/top.py"}},
      {"directory-only rules",
       {kRepository, {".gitignore", "build/\nlib.py/\n"}, {"build/a.py"}, {"src/build/b.py"}, {"lib.py"},
        {"x/lib.py/c.py"}, {"src/ok.py"}},
       {"lib.py", "src/ok.py"}},
      {"double stars",
       {kRepository, {".gitignore", "**/gen/*.py\ndocs/**\n"}, {"gen/a.py"}, {"x/y/gen/b.py"}, {"gen/sub/c.py"},
        {"docs/a.py"}, {"sub/docs/b.py"}},
       {"gen/sub/c.py", "sub/docs/b.py"}},
      {"a nested .gitignore is relative to its folder",
       {kRepository, {"pkg/.gitignore", "/local.py\n"}, {"local.py"}, {"pkg/local.py"}, {"pkg/sub/local.py"}},
       {"local.py", "pkg/sub/local.py"}},
      {"the deeper .gitignore decides first",
       {kRepository, {".gitignore", "gen_*.py\n"}, {"pkg/.gitignore", "!gen_keep.py\n"}, {"gen_a.py"},
        {"pkg/gen_keep.py"}, {"pkg/gen_b.py"}},
       {"pkg/gen_keep.py"}},
      {"an ignored directory is not descended, so a negation inside it cannot help",
       {kRepository, {".gitignore", "out/\n!out/keep.py\n"}, {"out/keep.py"}, {"a.py"}},
       {"a.py"}},
      {".ignore decides before .gitignore",
       {kRepository, {".gitignore", "a.py\n!b.py\n"}, {".ignore", "!a.py\nb.py\n"}, {"a.py"}, {"b.py"}, {"c.py"}},
       {"a.py", "c.py"}},
      {"a .ignore higher up still decides before a deeper .gitignore",
       {kRepository, {".ignore", "!pkg/a.py\n"}, {"pkg/.gitignore", "*.py\n"}, {"pkg/a.py"}, {"pkg/b.py"}},
       {"pkg/a.py"}},
      {".gitignore decides before info/exclude",
       {kRepository, {".git/info/exclude", "*.py\n"}, {".gitignore", "!keep.py\n"}, {"keep.py"}, {"drop.py"}},
       {"keep.py"}},
      {"global excludes inside a repository",
       {kRepository, {"g.py"}, {"a.py"}},
       {"a.py"}, "", "g.py\n"},
      {"global excludes outside a repository", {{"g.py"}, {"a.py"}}, {"a.py", "g.py"}, "", "g.py\n"},
      {"info/exclude decides before the global excludes",
       {kRepository, {".git/info/exclude", "!g.py\n"}, {"g.py"}, {"a.py"}},
       {"g.py"}, "", "*.py\n"},
      {"hidden entries are skipped whatever the rules say",
       {{".hidden/a.py"}, {".b.py"}, {"pkg/.c.py"}, {"visible.py"}, {".ignore", "!.b.py\n"}},
       {"visible.py"}},
      {".gitignore above the root, inside the repository",
       {kRepository, {".gitignore", "inner/skip.py\n"}, {"inner/skip.py"}, {"inner/keep.py"}},
       {"keep.py"}, "inner"},
      {".ignore above the root, outside a repository",
       {{".ignore", "skip.py\n"}, {"inner/skip.py"}, {"inner/keep.py"}},
       {"keep.py"}, "inner"},
      {".gitignore above the repository top has no effect",
       {{".gitignore", "a.py\n"}, {"repo/.git/HEAD"}, {"repo/a.py"}},
       {"a.py"}, "repo"},
      {"a nested repository starts afresh",
       {kRepository, {".gitignore", "a.py\n"}, {"a.py"}, {"sub/.git/HEAD"}, {"sub/a.py"}},
       {"sub/a.py"}},
      {"a linked work tree finds info/exclude in the common Git directory",
       {{"wt/.git", "gitdir: ../store/.git/worktrees/w\n"}, {"store/.git/worktrees/w/commondir", "../..\n"},
        {"store/.git/info/exclude", "ex.py\n"}, {"wt/ex.py"}, {"wt/a.py"}},
       {"a.py"}, "wt"},
  };
  // A fresh tree and global folder for each case keeps one case's rules out of the next.
  for (const IgnoreCase& test : cases) {
    TempDir tree;
    for (const TreeFile& file : test.files) tree.write(file.path, file.content);
    std::string global;
    TempDir global_folder;
    // The global excludes text is written outside the tree, so it is never crawled itself and
    // reaches the walk only through the options.
    if (!test.global_excludes.empty()) {
      global_folder.write("ignore", test.global_excludes);
      global = global_folder / "ignore";
    }
    // With a root below the tree, expectations are relative to that root: root "inner" turns
    // "inner/keep.py" into "keep.py".
    std::string root = test.root.empty() ? tree.path() : (tree / test.root);
    // An empty GlobSet leaves the ignore files as the only filter.
    auto result = crawl_sources(root, GlobSet(), isolated(global));
    ASSERT_TRUE(result.has_value()) << test.name;
    EXPECT_EQ(below(result->files, root), test.expected) << test.name;
    // The streamed message is evaluated only when the check fails, that is when errors is not
    // empty, so front() is never called on an empty vector.
    EXPECT_TRUE(result->errors.empty()) << test.name << ": " << result->errors.front().message;
  }
}

// Exclude patterns and the files expected below the root, in path order.
struct ExcludeCase {
  std::vector<std::string> excludes;
  std::vector<std::string> expected;
};

TEST(Crawl, ExcludeGlobsSeeThePathBelowTheRoot) {
  TempDir tree;
  // The project lives in a folder named "build": that must not exclude it.
  for (std::string_view file : {"a.py", "node_modules/b.py", "pkg/node_modules/c.py", "tests/t.py", "docs/d.py"}) {
    tree.write(std::string("build/proj/") + std::string(file));
  }
  const std::string root = tree / "build/proj";
  const ExcludeCase cases[] = {
      {{}, {"a.py", "docs/d.py", "node_modules/b.py", "pkg/node_modules/c.py", "tests/t.py"}},
      {{"**/build/**"}, {"a.py", "docs/d.py", "node_modules/b.py", "pkg/node_modules/c.py", "tests/t.py"}},
      {{"**/node_modules/**"}, {"a.py", "docs/d.py", "tests/t.py"}},
      {{"tests/**", "**/docs/**"}, {"a.py", "node_modules/b.py", "pkg/node_modules/c.py"}},
      {{"*.py"}, {"docs/d.py", "node_modules/b.py", "pkg/node_modules/c.py", "tests/t.py"}},
  };
  for (const ExcludeCase& test : cases) {
    auto result = crawl_sources(root, globs(test.excludes), isolated());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(below(result->files, root), test.expected) << ::testing::PrintToString(test.excludes);
  }
}

// A working directory below the tree, the root as typed, and the files expected with that root as
// their prefix.
struct RootCase {
  std::string_view working_directory;  // below the tree
  std::string root;
  std::vector<std::string> expected;
};

TEST(Crawl, PathsKeepTheRootAsTyped) {
  TempDir tree;
  tree.write("proj/pkg/a.py");
  tree.write("proj/skip/b.py");
  const RootCase cases[] = {
      {"", "proj", {"proj/pkg/a.py"}},
      {"", "proj/", {"proj/pkg/a.py"}},
      {"", "./proj", {"./proj/pkg/a.py"}},
      {"proj", ".", {"./pkg/a.py"}},
      {"proj", "./", {"./pkg/a.py"}},
      {"proj/pkg", "..", {"../pkg/a.py"}},
  };
  // The root as a command's door hands it over: in the platform's spelling.
  for (const RootCase& test : cases) {
    // The saved working directory is restored at the end of each iteration.
    CurrentDirectory here(tree / test.working_directory);
    auto result = crawl_sources(platform_path_spelling(test.root), globs({"skip/**"}), isolated());
    ASSERT_TRUE(result.has_value()) << test.root;
    std::vector<std::string> expected;
    // The expectations get the same spelling as the root, so the comparison holds on every
    // platform.
    for (const std::string& path : test.expected) expected.push_back(platform_path_spelling(path));
    EXPECT_EQ(result->files, expected) << test.root;
  }
}

TEST(Crawl, PathOrderPutsADirectoryBeforeItsSiblingFile) {
  RAVLET_POSIX_ONLY("a backslash is a separator on Windows, not a name character");
  TempDir tree;
  // A backslash is an ordinary byte of a name here.
  for (std::string_view file : {"b.py", "a/b.py", "a/b/c.py", "a/a.py", "a-b/x.py", "back\\/d.py"}) tree.write(file);
  auto result = crawl_sources(tree.path(), GlobSet(), isolated());
  ASSERT_TRUE(result.has_value());
  // Order compares name by name: "a" precedes "a-b" as a prefix although "-" is below "/" as a
  // byte, and the folder "b" precedes its sibling "b.py".
  EXPECT_EQ(below(result->files, tree.path()),
            (std::vector<std::string>{"a/a.py", "a/b/c.py", "a/b.py", "a-b/x.py", "b.py", "back\\/d.py"}));
}

TEST(Crawl, SymbolicLinksAndSpecialFiles) {
  RAVLET_POSIX_ONLY("symbolic links and named pipes: wine shows a link as its target, and Windows has no named pipes");
  TempDir tree;
  tree.write("proj/real/target.py");
  tree.write("outside/dir/x.py");
  // A link to a source file is listed under the link's own path.
  tree.symlink("real/target.py", "proj/link.py");
  tree.symlink("../outside/dir", "proj/linkdir");
  tree.symlink("missing.py", "proj/dangling.py");
  tree.symlink("nowhere", "proj/notes.txt");
  // pipe.py has a source name and is reported; pipe.txt does not and is not.
  tree.fifo("proj/pipe.py");
  tree.fifo("proj/pipe.txt");
  tree.symlink("pipe.txt", "proj/pipelink.py");
  const std::string root = tree / "proj";

  auto result = crawl_sources(root, GlobSet(), isolated());
  ASSERT_TRUE(result.has_value());
  // The link keeps its own path; the linked directory is neither returned nor descended.
  EXPECT_EQ(below(result->files, root), (std::vector<std::string>{"link.py", "real/target.py"}));
  // notes.txt is reported although it has no source name, since a dangling link's target is
  // unknown; pipelink.py, a link to the pipe pipe.txt, appears in neither list. Root-relative
  // paths here use "/" directly, so this expectation is POSIX-only like the test.
  const std::vector<Diagnostic> expected = {
      {Stage::discover, root + "/dangling.py", "unreadable symlink: No such file or directory (os error 2)"},
      {Stage::discover, root + "/notes.txt", "unreadable symlink: No such file or directory (os error 2)"},
      {Stage::discover, root + "/pipe.py", "not a regular file (named pipe); skipped"},
  };
  EXPECT_EQ(result->errors, expected);

  // An excluded pipe is dropped before anything looks at it.
  auto excluded = crawl_sources(root, globs({"pipe.py"}), isolated());
  ASSERT_TRUE(excluded.has_value());
  EXPECT_EQ(excluded->errors, (std::vector<Diagnostic>{expected[0], expected[1]}));
}

// A dangling link may have been a folder: one that a folder pattern excludes says nothing, and
// patterns that leave some of such a folder's paths in do not silence it.
TEST(Crawl, DanglingLinkUnderAFolderExcludeIsSilent) {
  RAVLET_POSIX_ONLY("wine shows a link as its target, so there the tree holds no dangling link");
  TempDir tree;
  for (std::string_view link : {"node_modules", "web/node_modules", "gen2", "web/gen2", "gen3", "build.py",
                                "assets", "gone.py"}) {
    tree.symlink("missing", fmt::format("proj/{}", link));
  }
  const std::string root = tree / "proj";
  auto result = crawl_sources(root, globs({"**/node_modules/**", "**/build/**", "gen2/**", "gen3/*"}),
                              isolated());
  ASSERT_TRUE(result.has_value());
  std::vector<std::string> reported;
  // A diagnostic without a file becomes "", which `below` would then flag.
  for (const Diagnostic& error : result->errors) reported.push_back(error.file.value_or(""));
  // node_modules, web/node_modules and gen2 are silenced; web/gen2 is not under the anchored gen2,
  // gen3 is not fully excluded, build.py is not a folder named build, and assets and gone.py match
  // nothing.
  EXPECT_EQ(below(reported, root), (std::vector<std::string>{"assets", "build.py", "gen3", "gone.py",
                                                             "web/gen2"}));
}

TEST(Crawl, AcceptanceDiffersBetweenTheTwoVariants) {
  TempDir tree;
  tree.write("a.py");
  tree.write("b.pyi");
  tree.write("package.json", "{}");
  tree.write("sub/package.json", "{}");
  tree.write("c.txt");
  tree.write("gen/fastjsonschema_validations.py");
  tree.write("sub/client.py", "# File generated from our OpenAPI spec by Stainless.\n");

  auto sources = crawl_sources(tree.path(), GlobSet(), isolated());
  ASSERT_TRUE(sources.has_value());
  // Both variants drop c.txt, the empty gen/fastjsonschema_validations.py and sub/client.py;
  // client.py has a plain .py name, so its header line is what excludes it.
  EXPECT_EQ(below(sources->files, tree.path()), (std::vector<std::string>{"a.py", "b.pyi"}));

  auto with_manifests = crawl_sources_with_manifests(tree.path(), GlobSet(), isolated());
  ASSERT_TRUE(with_manifests.has_value());
  // The manifests variant takes package.json at any depth but not the .pyi stub.
  EXPECT_EQ(below(with_manifests->files, tree.path()),
            (std::vector<std::string>{"a.py", "package.json", "sub/package.json"}));
}

// Compiled modules are known by their names alone, as the crawl's rules leave them: ignored,
// excluded and hidden files are not seen, a folder is no module, and neither is a library whose
// name no import can spell. Every variant and any number of threads finds the same, in path order.
TEST(Crawl, CompiledModulesAreFoundByTheirNames) {
  TempDir tree;
  for (const TreeFile& file : std::vector<TreeFile>{kRepository,
                                                    {".gitignore", "ignored/\n"},
                                                    {"pkg/__init__.py"},
                                                    {"pkg/_d.so"},
                                                    {"pkg/_a.cpython-311-x86_64-linux-gnu.so"},
                                                    {"pkg/_c.pyd"},
                                                    {"pkg/_b.abi3.so"},
                                                    {"pkg/libfoo-1.2.so"},
                                                    {"pkg/.hidden.so"},
                                                    {"pkg/notes.txt"},
                                                    {"pkg/_e.so/inner.py"},
                                                    {"ignored/_f.so"},
                                                    {"excluded/_g.so"}}) {
    tree.write(file.path, file.content);
  }
  // Of the .so and .pyd names, libfoo-1.2.so is not importable, .hidden.so is hidden, _e.so is a
  // folder, _f.so is ignored by .gitignore and _g.so is excluded by the glob, which leaves these
  // four in path order.
  const std::vector<std::string> expected = {"pkg/_a.cpython-311-x86_64-linux-gnu.so", "pkg/_b.abi3.so", "pkg/_c.pyd",
                                             "pkg/_d.so"};
  // One thread and four threads must give the same list for both variants.
  for (unsigned threads : {1u, 4u}) {
    auto sources = crawl_sources(tree.path(), globs({"excluded/**"}), isolated("", threads));
    ASSERT_TRUE(sources.has_value());
    EXPECT_EQ(below(sources->compiled_modules, tree.path()), expected) << threads;
    auto with_manifests = crawl_sources_with_manifests(tree.path(), globs({"excluded/**"}), isolated("", threads));
    ASSERT_TRUE(with_manifests.has_value());
    EXPECT_EQ(below(with_manifests->compiled_modules, tree.path()), expected) << threads;
  }
}

// The texts the generated-file check reads stay with their files through the sort; a file the
// check does not read in full as UTF-8 text (a stub, a file that is not UTF-8) has none.
TEST(Crawl, KeptTextsStayWithTheirFiles) {
  TempDir tree;
  std::vector<std::string> sources;
  // Thirty-six files across twelve folders make the sort reorder the walk's output; each text
  // names its own file, so a text paired with the wrong file shows at once.
  for (int folder = 0; folder < 12; ++folder) {
    for (std::string_view name : {"a/b.py", "a.py", "z.py"}) {
      sources.push_back(fmt::format("p{}/{}", folder, name));
      tree.write(sources.back(), "# " + sources.back() + "\n");
    }
  }
  // An empty file keeps an empty text, which differs from having no text.
  tree.write("empty.py", "");
  tree.write("stub.pyi", "x: int\n");
  tree.write("latin.py", "# caf\xe9\n");
#ifndef _WIN32
  // Wine shows a link as its target, so on Windows there is no link to keep a text for.
  tree.symlink("empty.py", "link.py");
#endif

  // With CrawlTexts::keep, texts runs parallel to files, one entry per file.
  auto kept = crawl_sources(tree.path(), GlobSet(), isolated(), CrawlTexts::keep);
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->texts.size(), kept->files.size());
  for (std::size_t i = 0; i < kept->files.size(); ++i) {
    // The root and its separator are cut off and separators become "/", giving for example
    // "p3/a/b.py".
    const std::string relative = with_forward_slashes(kept->files[i].substr(tree.path().size() + 1));
    std::optional<std::string> expected = "# " + relative + "\n";
    // link.py points at empty.py, so it keeps the same empty text.
    if (relative == "empty.py" || relative == "link.py") expected = "";
    if (relative == "stub.pyi" || relative == "latin.py") expected = std::nullopt;
    EXPECT_EQ(kept->texts[i], expected) << relative;
  }

  // Without keep, texts stays empty while files are unchanged.
  auto dropped = crawl_sources(tree.path(), GlobSet(), isolated());
  ASSERT_TRUE(dropped.has_value());
  EXPECT_EQ(dropped->files, kept->files);
  EXPECT_TRUE(dropped->texts.empty());
}

struct FileRootCase {
  std::string_view name;
  std::vector<std::string> excludes;
  bool kept;
};

TEST(Crawl, ARootThatIsAFile) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  TempDir tree;
  tree.write("x.py");
  tree.write("fastjsonschema_validations.py");
  tree.write("notes.txt");
  tree.symlink("x.py", "link.py");
  const FileRootCase cases[] = {
      {"x.py", {}, true},
      {"x.py", {"x.py"}, false},
      {"x.py", {"**/tmp/**"}, true},
      {"fastjsonschema_validations.py", {}, false},
      {"notes.txt", {}, false},
      {"link.py", {}, true},
  };
  for (const FileRootCase& test : cases) {
    std::string root = tree / test.name;
    auto result = crawl_sources(root, globs(test.excludes), isolated());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->files, test.kept ? std::vector<std::string>{root} : std::vector<std::string>{}) << test.name;
    EXPECT_TRUE(result->errors.empty());
  }

  // A pipe as the root gives no files and one diagnostic instead of a failure.
  tree.fifo("pipe.py");
  auto pipe = crawl_sources(tree / "pipe.py", GlobSet(), isolated());
  ASSERT_TRUE(pipe.has_value());
  EXPECT_TRUE(pipe->files.empty());
  EXPECT_EQ(pipe->errors, (std::vector<Diagnostic>{
                              {Stage::discover, tree / "pipe.py", "not a regular file (named pipe); skipped"}}));
}

TEST(Crawl, FailsBeforeWalkingOnAMissingRoot) {
  TempDir tree;
  tree.write("a.py");
  auto missing = crawl_sources(tree / "nope", GlobSet(), isolated());
  ASSERT_FALSE(missing.has_value());
  // A missing root fails the whole call with an error, not a diagnostic.
  EXPECT_EQ(missing.error().chain(), "path does not exist: " + (tree / "nope"));
}

TEST(Crawl, BadIgnoreFilesBecomeDiagnosticsAndTheWalkGoesOn) {
  RAVLET_POSIX_ONLY("named pipes and unreadable folders");
  TempDir tree;
  tree.write(kRepository.path, kRepository.content);
  tree.write(".gitignore", "ok.py\nbad[\n");
  tree.write("ok.py");
  tree.write("kept.py");
  // Two bad lines in one file are joined with a newline into a single diagnostic.
  tree.write("two/.gitignore", "[\nx\\\n");
  tree.write("two/c.py");
  // An .ignore that is a pipe and a .gitignore that is a folder are both reported without stopping
  // the walk.
  tree.fifo("pkg/.ignore");
  tree.write("pkg/a.py");
  tree.make_directory("sub/.gitignore");
  tree.write("sub/b.py");

  auto result = crawl_sources(tree.path(), GlobSet(), isolated());
  ASSERT_TRUE(result.has_value());
  // Every folder whose ignore file failed is still walked.
  EXPECT_EQ(below(result->files, tree.path()), (std::vector<std::string>{"kept.py", "pkg/a.py", "sub/b.py", "two/c.py"}));
  const std::string root_ignore = tree / ".gitignore";
  const std::string pipe = tree / "pkg/.ignore";
  const std::string folder = tree / "sub/.gitignore";
  const std::string two = tree / "two/.gitignore";
  // Diagnostics come in path order.
  const std::vector<Diagnostic> expected = {
      {Stage::discover, root_ignore,
       root_ignore + ": line 2: error parsing glob 'bad[': unclosed character class; missing ']'"},
      {Stage::discover, pipe, pipe + ": not a regular file (named pipe)"},
      {Stage::discover, folder, folder + ": Is a directory (os error 21)"},
      {Stage::discover, two,
       two + ": line 1: error parsing glob '[': unclosed character class; missing ']'\n"
             "line 2: error parsing glob 'x\\': dangling '\\' at the end of the pattern"},
  };
  EXPECT_EQ(result->errors, expected);
}

TEST(Crawl, AFolderThatCannotBeListedBecomesADiagnostic) {
  RAVLET_POSIX_ONLY("file modes: wine lists a folder whatever its POSIX mode");
  TempDir tree;
  tree.write("ok.py");
  // Nest folders until their full path is longer than the system accepts: listing the first
  // such folder fails, whoever runs the test.
  const std::string name(200, 'd');
  // Twenty-five 200-byte names make a path over 5000 bytes; creation succeeds because each step is
  // relative to the current directory.
  constexpr int kLevels = 25;
  {
    CurrentDirectory here(tree.path());
    for (int level = 0; level < kLevels; ++level) {
      std::filesystem::create_directory(name);
      std::filesystem::current_path(name);
    }
  }
  std::string too_long = tree.path();
  while (too_long.size() < 4096) too_long += "/" + name;

  // The result is checked only after the cleanup below, so a failing assertion cannot leave the
  // nest behind.
  auto result = crawl_sources(tree.path(), GlobSet(), isolated());

  {
    // Remove the nest from the inside out; a path-based removal would fail on its length.
    CurrentDirectory here(tree.path());
    for (int level = 0; level < kLevels; ++level) std::filesystem::current_path(name);
    for (int level = 0; level < kLevels; ++level) {
      std::filesystem::current_path("..");
      std::filesystem::remove(name);
    }
  }
  ASSERT_TRUE(result.has_value());
  // The sibling file is still found.
  EXPECT_EQ(result->files, std::vector<std::string>{tree / "ok.py"});
  EXPECT_EQ(result->errors,
            (std::vector<Diagnostic>{{Stage::discover, too_long, too_long + ": File name too long (os error 36)"}}));
}

TEST(Crawl, ResultDoesNotDependOnTheNumberOfThreads) {
  TempDir tree;
  for (int folder = 0; folder < 30; ++folder) {
    for (int file = 0; file < 10; ++file) {
      tree.write(fmt::format("p{}/sub/m{}.py", folder, file));
    }
#ifndef _WIN32
    // wine shows a link as its target, so there the tree holds no dangling link.
    tree.symlink("gone", fmt::format("p{}/broken.py", folder));
#endif
  }
  auto one = crawl_sources(tree.path(), globs({"**/m3.py"}), isolated("", 1));
  auto many = crawl_sources(tree.path(), globs({"**/m3.py"}), isolated("", 8));
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(many.has_value());
  // 30 folders of 10 files, minus the 30 files named m3.py, leave 270; each folder's broken link
  // gives one of the 30 errors.
  EXPECT_EQ(one->files.size(), 270u);
#ifndef _WIN32
  EXPECT_EQ(one->errors.size(), 30u);
#endif
  // Same lists, order included, for one thread and eight.
  EXPECT_EQ(one->files, many->files);
  EXPECT_EQ(one->errors, many->errors);
}

TEST(WalkErrors, FirstPathIsFoundDepthFirst) {
  WalkError io = WalkError::io(Error("boom"));
  std::vector<WalkError> members;
  members.push_back(WalkError::glob("x[", "bad"));
  members.push_back(WalkError::with_depth(3, WalkError::with_line_number(4, WalkError::with_path("a/b", io))));
  members.push_back(WalkError::with_path("c/d", io));
  WalkError list = WalkError::partial(std::move(members));

  // The message joins the members' texts in order with newlines; the file is "a/b", the first path
  // found depth-first, since the glob member carries none and "c/d" comes later.
  Diagnostic diagnostic = diagnostic_from_walk_error(list);
  EXPECT_EQ(diagnostic.stage, Stage::discover);
  EXPECT_EQ(diagnostic.file, std::optional<std::string>("a/b"));
  EXPECT_EQ(diagnostic.message, "error parsing glob 'x[': bad\nline 4: a/b: boom\nc/d: boom");

  // A loop error yields its second path, the link.
  EXPECT_EQ(first_walk_error_path(WalkError::loop("up", "up/down/link")), std::optional<std::string>("up/down/link"));
  // An I/O error with no path wrapper has no path, and its diagnostic has no file.
  EXPECT_EQ(first_walk_error_path(io), std::nullopt);
  EXPECT_EQ(diagnostic_from_walk_error(io).file, std::nullopt);
}

}  // namespace
}  // namespace ravlet
