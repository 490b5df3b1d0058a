/*
 * Checks is_generated_python_file against two kinds of rule. Path rules decide from the path
 * alone. Header rules read a file's leading lines for marker text, and they also need the whole
 * file to be valid UTF-8. Header cases write each file into its own TempDir before the call. The
 * named-pipe case shows the check returns without blocking on a special file.
 */
#include "profiles/python/generated_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/system.h"

namespace ravlet {
namespace {

// One path-rule case: the path exactly as passed, and whether it should count as generated.
struct PathCase {
  std::string_view path;
  bool expected;
};

TEST(GeneratedFile, PathRules) {
  // None of these files exists: the path rules decide without reading, and the header rules
  // treat an unreadable file as not generated.
  const PathCase cases[] = {
      {"fastjsonschema_validations.py", true},
      {"./deep/pkg/fastjsonschema_validations.py", true},
      {"pkg/fastjsonschema_validations.pyi", false},
      {"conf/locale/de/formats.py", true},
      {"config/locales/formats.py", true},
      {"app/conf/formats.py", false},
      {"conf/locale/formats.pyi", false},
      {"locale/formats.py", false},
      {"conf/locale/de/Formats.py", false},
      // The root's own components count too.
      {"/srv/config/checkout/locale/formats.py", true},
      {"encodings/cp999.py", false},
  };
  for (const PathCase& test : cases) {
    // The path is printed on failure, so a failing row names itself without an index.
    EXPECT_EQ(is_generated_python_file(std::string(test.path)), test.expected) << test.path;
  }
}

// One header-rule case: `path` is relative to the temp tree, `content` is the exact bytes written
// there, and `name` labels the failure.
struct HeaderCase {
  std::string_view name;
  std::string path;
  std::string content;
  bool expected;
};

TEST(GeneratedFile, HeaderRules) {
  // The codec marker line shared by several cases. It holds both codec markers on one line, while
  // the second case shows they may also sit on separate lines.
  const std::string codec = "\"\"\" Python Character Mapping Codec cp999 generated from 'CP999.TXT' with gencodec.py.\n";
  const std::string client = "# File generated from our OpenAPI spec by Stainless.\n";
  // Five filler lines. Prefixed to `codec`, they put the marker on line six, which still counts;
  // one more line moves it to line seven, which does not.
  const std::string five_lines = "a\nb\nc\nd\ne\n";
  // A 200000-byte body that pushes later bytes far below the header. The verdicts on bytes placed
  // after it show the UTF-8 check covers the whole file, not just the header lines.
  const std::string big_body(200000, 'x');
  const HeaderCase cases[] = {
      {"codec table", "encodings/cp999.py", codec + "import codecs\n", true},
      {"codec markers on separate lines", "encodings/cp999.py", "# Python Character Mapping Codec\n# gencodec.py\n", true},
      {"codec aliases never", "encodings/aliases.py", codec, false},
      {"codec package init never", "encodings/__init__.py", codec, false},
      {"codec outside encodings", "pkg/cp999.py", codec, false},
      {"codec markers on line six", "encodings/cp999.py", five_lines + codec, true},
      {"codec markers on line seven", "encodings/cp999.py", five_lines + "f\n" + codec, false},
      {"api client", "client/resources.py", client, true},
      {"api client in encodings", "encodings/client.py", client, true},
      {"api client with CRLF", "client.py", "# header\r\n" + client.substr(0, client.size() - 1) + "\r\n", true},
      {"marker with a capital letter", "client.py", "# File Generated from our OpenAPI spec by Stainless.\n", false},
      {"marker split over two lines", "client.py", "# File generated\n# from our OpenAPI spec by Stainless.\n", false},
      {"stub never", "client.pyi", client, false},
      {"no final line feed", "client.py", client.substr(0, client.size() - 1), true},
      {"invalid UTF-8 far below the header", "client.py", client + big_body + "\xff\n", false},
      {"valid UTF-8 over many reads", "client.py", client + big_body + "\xe2\x82\xac\n", true},
      {"truncated sequence at the end", "client.py", client + "\xe2\x82", false},
      {"encoded surrogate", "client.py", client + "\xed\xa0\x80\n", false},
      {"overlong encoding", "client.py", client + "\xc0\xaf\n", false},
  };
  // A fresh tree per case, so no file written by an earlier case sits beside the one being
  // checked.
  for (const HeaderCase& test : cases) {
    testing::TempDir tree;
    tree.write(test.path, test.content);
    EXPECT_EQ(is_generated_python_file(tree / test.path), test.expected) << test.name;
  }
}

// The pipe's name passes the `.py` path test and would reach the header rules, so `false` here
// means the check gives up without opening it.
TEST(GeneratedFile, NamedPipeIsNeverOpened) {
  RAVLET_POSIX_ONLY("Windows has no named pipes in the file system");
  testing::TempDir tree;
  tree.fifo("client.py");
  // Opening the pipe for reading would wait for a writer that never comes.
  EXPECT_FALSE(is_generated_python_file(tree / "client.py"));
}

}  // namespace
}  // namespace ravlet
