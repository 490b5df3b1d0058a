// Setup steps on real files: what each writes, and that a refused file is left as it was.
#include <filesystem>
#include <fstream>
#include <sstream>


#include <gtest/gtest.h>

#include "setup/agents.h"
#include "setup/gate.h"
#include "setup/local_data.h"
#include "setup/mcp_registration.h"
#include "setup/skill.h"
#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

using testing::TempDir;

// Reads in binary mode so the exact bytes, carriage returns included, are compared; the CRLF
// checks on the skill file depend on this.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A freshly written file has its keys sorted (args before command), a two-space indent and no
// final line feed.
constexpr std::string_view kFreshMcpJson =
    "{\n  \"mcpServers\": {\n    \"ravlet\": {\n      \"args\": [\n        \"mcp\",\n        \"serve\"\n      ],\n"
    "      \"command\": \"/opt/ravlet\"\n    }\n  }\n}";

TEST(McpRegistration, JsonEntryIsWrittenSortedAndReplacedWhole) {
  TempDir dir;
  auto line = register_mcp_server_project(dir.path(), "claude-code", "/opt/ravlet");
  ASSERT_TRUE(line) << line.error().chain();
  // The returned line names the written file; this agent id writes .mcp.json at the project root.
  EXPECT_EQ(*line, "registered Ravlet MCP server as `ravlet` in " + (dir / ".mcp.json"));
  EXPECT_EQ(read(dir / ".mcp.json"), kFreshMcpJson);

  // The old entry carries an env key and has a sibling server. After registration env is gone,
  // while the sibling stays and sorts first.
  dir.write(".cline/mcp.json", R"({"mcpServers":{"ravlet":{"command":"x","env":{"A":"1"}},"db":{"command":"db"}}})");
  ASSERT_TRUE(register_mcp_server_project(dir.path(), "cline", "/opt/ravlet"));
  const std::string once = read(dir / ".cline/mcp.json");
  EXPECT_EQ(once,
            "{\n  \"mcpServers\": {\n    \"db\": {\n      \"command\": \"db\"\n    },\n    \"ravlet\": {\n"
            "      \"args\": [\n        \"mcp\",\n        \"serve\"\n      ],\n      \"command\": \"/opt/ravlet\"\n"
            "    }\n  }\n}");
  ASSERT_TRUE(register_mcp_server_project(dir.path(), "cline", "/opt/ravlet"));
  // Registering again leaves the file byte for byte as it was.
  EXPECT_EQ(read(dir / ".cline/mcp.json"), once);
}

TEST(McpRegistration, OpenCodeGetsSchemaOnlyWhenCreated) {
  TempDir dir;
  ASSERT_TRUE(register_mcp_server_project(dir.path(), "opencode", "/opt/ravlet"));
  EXPECT_EQ(read(dir / "opencode.jsonc"),
            "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"mcp\": {\n    \"ravlet\": {\n"
            "      \"command\": [\n        \"/opt/ravlet\",\n        \"mcp\",\n        \"serve\"\n      ],\n"
            "      \"enabled\": true,\n      \"type\": \"local\"\n    }\n  }\n}");
  // An existing file without "$schema" does not gain one; only a newly created file gets it.
  dir.write("opencode.jsonc", R"({"theme":"dark"})");
  ASSERT_TRUE(register_mcp_server_project(dir.path(), "opencode", "/opt/ravlet"));
  EXPECT_EQ(read(dir / "opencode.jsonc").find("$schema"), std::string::npos);
}

TEST(McpRegistration, RefusedFilesStayAsTheyWere) {
  // Shared tail of the parse refusal. It is checked against message(), which starts with "parsing
  // " and the path; the other cases check the whole chain instead.
  const std::string jsonc =
      " — refusing to modify an unparseable config (JSONC comments are not supported; register ravlet manually)";
  // Each case pairs an agent id with its file, content the editor must refuse, and the message
  // expected after the path. A comment, an empty file and a trailing comma all count as
  // unparseable.
  const struct {
    std::string_view agent;
    std::string_view file;
    std::string_view content;
    std::string message;  // after the file path
  } cases[] = {
      {"opencode", "opencode.jsonc", "// mine\n{}", jsonc},
      {"claude-code", ".mcp.json", "", jsonc},
      {"claude-code", ".mcp.json", "{\"mcpServers\": {},}", jsonc},
      {"cline", ".cline/mcp.json", "{\"mcpServers\": null}", ": `mcpServers` must be a JSON object, found null"},
      {"pi", ".pi/mcp.json", "[1]", " must contain a JSON object"},
      {"codex", ".codex/config.toml", "# mine\nmcp_servers = {}\n", ": `mcp_servers` must be a TOML table"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.content);
    TempDir dir;
    dir.write(test.file, test.content);
    auto line = register_mcp_server_project(dir.path(), test.agent, "/opt/ravlet");
    ASSERT_FALSE(line);
    const std::string path = dir / test.file;
    const std::string chain = line.error().chain();
    if (test.message == jsonc) {
      EXPECT_EQ(line.error().message(), "parsing " + path + jsonc);
    } else {
      EXPECT_EQ(chain, path + test.message);
    }
    // The refused file keeps its content, and no path.tmp sibling is left behind.
    EXPECT_EQ(read(path), test.content);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
}

TEST(McpRegistration, NamedPipeIsRefusedWithoutWaiting) {
  RAVLET_POSIX_ONLY("Windows has no named pipes in the file system");
  TempDir dir;
  // Opening a FIFO for reading would block with no writer present, so the test only finishes if
  // the step refuses it; the error names the reading step.
  ASSERT_TRUE(testing::make_fifo(dir / ".mcp.json"));
  auto line = register_mcp_server_project(dir.path(), "claude-code", "/opt/ravlet");
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "reading " + dir.path() + "/.mcp.json");
}

TEST(GateHookFile, CommentedSettingsAreRefusedUnchanged) {
  TempDir dir;
  // A comment inside JSON settings makes install_gate_hook refuse, leaving the file untouched.
  dir.write(".claude/settings.json", "{\n  // mine\n}");
  auto line = install_gate_hook(dir.path(), InstallScope::project);
  ASSERT_FALSE(line);
  EXPECT_EQ(read(dir / ".claude/settings.json"), "{\n  // mine\n}");
  // A project directory that does not exist yet is created. The first 28 characters show a
  // hooks.Stop array at the top of the file.
  ASSERT_TRUE(install_gate_hook(dir.path() + "/fresh", InstallScope::project));
  EXPECT_EQ(read(dir / "fresh/.claude/settings.json").substr(0, 28), "{\n  \"hooks\": {\n    \"Stop\": [");
}

TEST(GitignoreEntry, AppendsTheBlockOnlyWhenNotCovered) {
  // The block starts with a line feed, so it stays apart from whatever line came before it.
  const std::string block = "\n# ravlet local data (dorv cache + local-only metrics)\n.ravlet/\n";
  // Cases: a missing file is created holding just the block. Content without a final line feed
  // gets one first. A line that trims to .ravlet, with or without the slash, counts as covered,
  // and so does a CRLF line. An anchored, wildcard or negated form does not.
  const struct {
    std::optional<std::string> before;
    std::string after;
    std::string line;
  } cases[] = {
      {std::nullopt, block, "added .ravlet/ to .gitignore"},
      {"build", "build\n" + block, "added .ravlet/ to .gitignore"},
      {"a\n  .ravlet \nb\n", "a\n  .ravlet \nb\n", ".gitignore already covers .ravlet/"},
      {"a\r\n.ravlet/\r\n", "a\r\n.ravlet/\r\n", ".gitignore already covers .ravlet/"},
      {"/.ravlet/\n.ravlet/*\n!.ravlet\n", "/.ravlet/\n.ravlet/*\n!.ravlet\n" + block, "added .ravlet/ to .gitignore"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.after);
    TempDir dir;
    if (test.before) dir.write(".gitignore", *test.before);
    auto line = ensure_gitignore_entry(dir.path());
    ASSERT_TRUE(line) << line.error().chain();
    EXPECT_EQ(*line, test.line);
    EXPECT_EQ(read(dir / ".gitignore"), test.after);
    // A second call must find the block and change nothing.
    ASSERT_TRUE(ensure_gitignore_entry(dir.path()));
    EXPECT_EQ(read(dir / ".gitignore"), test.after);
  }
}

TEST(LocalDataDir, WritesItsIgnoreFileOnceAndNeverThroughALink) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  TempDir dir;
  auto line = ensure_local_data_dir(dir.path());
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "created .ravlet/ for local metrics and caches");
  // A fresh directory gets an ignore file of "*", so everything inside it is ignored.
  EXPECT_EQ(read(dir / ".ravlet/.gitignore"), "*\n");
  dir.write(".ravlet/.gitignore", "mine\n");
  // An ignore file already in place is left as the user wrote it.
  ASSERT_TRUE(ensure_local_data_dir(dir.path()));
  EXPECT_EQ(read(dir / ".ravlet/.gitignore"), "mine\n");

  TempDir linked;
  TempDir outside;
  // Here .ravlet is a link to another directory. The step refuses with a "creating" message and
  // writes nothing through the link.
  std::filesystem::create_directory_symlink(outside.path(), linked / ".ravlet");
  auto refused = ensure_local_data_dir(linked.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "creating " + linked.path() + "/.ravlet");
  EXPECT_FALSE(std::filesystem::exists(outside / ".gitignore"));
}

TEST(Skill, BuiltInTextOrTheRepositorysOwnTree) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  TempDir dir;
  // The result holds an optional line, present when the agent has a skill location, hence the
  // double dereference.
  auto line = install_skill(dir.path(), "claude-code", false);
  ASSERT_TRUE(line);
  EXPECT_EQ(**line, "installed Ravlet skill in " + dir.path() + "/.claude/skills/ravlet");
  const std::string text = read(dir / ".claude/skills/ravlet/SKILL.md");
  EXPECT_EQ(text, SKILL_TEMPLATE);
  // The built-in template uses CRLF line endings from its first line to its last.
  EXPECT_EQ(text.substr(0, 19), "---\r\nname: ravlet\r\n");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // This agent id has no skill location, so the result is success with no line.
  auto none = install_skill(dir.path(), "cursor", false);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // When the repository has its own skills/ravlet tree, that tree is copied instead of the
  // template. Files in subdirectories come along, while a file link pointing outside and a
  // directory link back to an ancestor are skipped.
  dir.write("skills/ravlet/SKILL.md", "custom");
  dir.write("skills/ravlet/refs/extra.md", "extra");
  dir.write("outside-secret", "secret");
  std::filesystem::create_symlink(dir / "outside-secret", dir / "skills/ravlet/linked.md");
  std::filesystem::create_directory_symlink(dir / "skills", dir / "skills/ravlet/loop");
  ASSERT_TRUE(install_skill(dir.path(), "pi", false));
  EXPECT_EQ(read(dir / ".pi/skills/ravlet/SKILL.md"), "custom");
  EXPECT_EQ(read(dir / ".pi/skills/ravlet/refs/extra.md"), "extra");
  EXPECT_FALSE(std::filesystem::exists(dir / ".pi/skills/ravlet/linked.md"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".pi/skills/ravlet/loop"));
}

TEST(Skill, DestinationThatIsALinkIsRefused) {
  RAVLET_POSIX_ONLY("symbolic links: wine shows a link as its target");
  TempDir dir;
  TempDir outside;
  std::filesystem::create_directories(dir / ".codex/skills");
  // The destination itself is a link. The step refuses with "creating", and nothing lands in the
  // link's target.
  std::filesystem::create_directory_symlink(outside.path(), dir / ".codex/skills/ravlet");
  auto line = install_skill(dir.path(), "codex", false);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message(), "creating " + dir.path() + "/.codex/skills/ravlet");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST(Agents, LookupIsExactAndTargetsFollowTheTable) {
  ASSERT_NE(agent_by_id("pi"), nullptr);
  // Lookup returns a pointer into the AGENTS table, at the entry's index.
  EXPECT_EQ(agent_by_id("pi"), &AGENTS[5]);
  EXPECT_EQ(agent_by_id("opencode"), &AGENTS[4]);
  // Matching is exact: a different case, a leading space or an empty id all miss.
  for (std::string_view unknown : {"OpenCode", "Claude-Code", " pi", ""}) EXPECT_EQ(agent_by_id(unknown), nullptr);
  // Joined with the platform's separator throughout.
  const auto spelled = [](std::vector<std::string> paths) {
    for (std::string& path : paths) path = platform_path_spelling(path);
    return paths;
  };
  EXPECT_EQ(global_install_targets(*agent_by_id("cursor"), "/h"), spelled({"/h/.cursor/mcp.json"}));
  EXPECT_EQ(global_install_targets(*agent_by_id("claude-code"), "/h"),
            spelled({"/h/.claude.json", "/h/.claude/skills/ravlet"}));
  // An agent id with no global files yields an empty list.
  EXPECT_TRUE(global_install_targets(*agent_by_id("other"), "/h").empty());
}

}  // namespace
}  // namespace ravlet
