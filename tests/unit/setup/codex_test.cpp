/*
 * Checks codex_with_mcp_server, which takes TOML text, a file name used in messages and an
 * executable path, and returns either the edited text or an error. Each edit case is run twice,
 * showing that a second run over the result changes nothing. The refusal cases pin the exact
 * message for each shape it will not edit.
 */
#include "setup/providers/codex.h"

#include <gtest/gtest.h>

namespace ravlet {
namespace {

// The table expected for "/opt/ravlet": a [mcp_servers.ravlet] header followed by command and
// args.
constexpr std::string_view kEntry = "[mcp_servers.ravlet]\ncommand = \"/opt/ravlet\"\nargs = [\"mcp\", \"serve\"]\n";

struct EditCase {
  std::string_view name;
  std::string before;
  std::string after;
};

TEST(CodexRegistration, EditsOnlyItsOwnTable) {
  const std::string entry(kEntry);
  // The expectations trace several rules. A missing [mcp_servers] parent is added after a blank
  // line. An old entry is replaced in place along with its sub-tables, while neighbouring comments
  // stay. An inline entry moves out into a table of its own. Header-like text inside a multi-line
  // string is ignored.
  const EditCase cases[] = {
      {"empty document", "", "[mcp_servers]\n\n" + entry},
      {"comments and unrelated tables stay byte for byte",
       "# my settings\nmodel = \"o3\"  # inline note\n\n[profiles.fast]\nmodel = 'o4'\n",
       "# my settings\nmodel = \"o3\"  # inline note\n\n[profiles.fast]\nmodel = 'o4'\n\n[mcp_servers]\n\n" + entry},
      {"no final line feed", "model = \"o3\"", "model = \"o3\"\n\n[mcp_servers]\n\n" + entry},
      {"other servers keep their place",
       "[mcp_servers.db]\ncommand = \"db\"\n\n# tail\n[other]\nx = 1\n",
       "[mcp_servers.db]\ncommand = \"db\"\n\n" + entry + "\n# tail\n[other]\nx = 1\n"},
      {"old entry replaced whole in place, its sub-tables dropped",
       "[a]\n\n[mcp_servers.ravlet]\ncommand = \"old\"\nenv = { A = \"1\" }\n\n# keep me\n"
       "[mcp_servers.ravlet.env2]\nB = \"2\"\n\n[z]\n",
       "[a]\n\n" + entry + "\n# keep me\n\n[z]\n"},
      {"quoted header names the same table", "[mcp_servers.\"ravlet\"]\ncommand = \"old\"\n",
       "[mcp_servers.\"ravlet\"]\ncommand = \"/opt/ravlet\"\nargs = [\"mcp\", \"serve\"]\n"},
      {"inline entry inside the servers table",
       "[mcp_servers]\nravlet = { command = \"old\" }\ndb = { command = \"db\" }\n",
       "[mcp_servers]\ndb = { command = \"db\" }\n\n" + entry},
      {"header text inside a multi-line string is not a header",
       "note = \"\"\"\n[mcp_servers.ravlet]\n\"\"\"\nlist = [\n  \"a\", # c\n  \"b\",\n]\n",
       "note = \"\"\"\n[mcp_servers.ravlet]\n\"\"\"\nlist = [\n  \"a\", # c\n  \"b\",\n]\n\n[mcp_servers]\n\n" +
           entry},
  };
  for (const EditCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto once = codex_with_mcp_server(test.before, "config.toml", "/opt/ravlet");
    ASSERT_TRUE(once) << once.error().chain();
    EXPECT_EQ(*once, test.after);
    // A second run over its own output must leave it unchanged.
    auto twice = codex_with_mcp_server(*once, "config.toml", "/opt/ravlet");
    ASSERT_TRUE(twice) << twice.error().chain();
    EXPECT_EQ(*twice, *once);
  }
}

TEST(CodexRegistration, PathWithBackslashesNeedsNoEscapes) {
  // A path with backslashes is written as a single-quoted TOML literal string, so the backslashes
  // need no escaping.
  auto edited = codex_with_mcp_server("", "config.toml", "C:\\Tools\\ravlet.exe");
  ASSERT_TRUE(edited);
  EXPECT_NE(edited->find("command = 'C:\\Tools\\ravlet.exe'\n"), std::string::npos) << *edited;
}

TEST(CodexRegistration, RefusesWhatItCannotEditSafely) {
  // An inline table, an array of tables or a scalar under mcp_servers is refused. Text that fails
  // to parse is refused with the parse message.
  const std::pair<std::string, std::string> cases[] = {
      {"mcp_servers = {}\n", "config.toml: `mcp_servers` must be a TOML table"},
      {"[[mcp_servers]]\nname = \"x\"\n", "config.toml: `mcp_servers` must be a TOML table"},
      {"mcp_servers = 1\n", "config.toml: `mcp_servers` must be a TOML table"},
      {"model = \n", "parsing config.toml \u2014 refusing to modify an unparseable config"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto edited = codex_with_mcp_server(text, "config.toml", "/opt/ravlet");
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().message(), message);
  }
}

}  // namespace
}  // namespace ravlet
