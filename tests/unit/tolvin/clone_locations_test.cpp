#include "tolvin/clone_locations.h"

#include <gtest/gtest.h>

namespace ravlet {
namespace {

TEST(CloneLocations, ATextNamesACopyByItsRowsAndTheEndOfItsPath) {
  const CloneLocation copy{"pkg/export.py", 13, 25};
  struct Case {
    const char* text;
    bool names;
  };
  const Case cases[] = {
      {"pkg/export.py:13-25", true},
      {"./pkg/export.py:13-25", true},
      {"export.py:13-25", true},
      {"clone x2: pkg/export.py + pkg/report.py #0badc0de at pkg/export.py:13-25", true},
      // As the gate names a copy: its first row.
      {"pkg/export.py:13", true},
      {"pkg/export.py:13-26", false},
      {"pkg/export.py:14", false},
      {"port.py:13-25", false},
      {"mypkg/export.py:13-25", false},
      {"pkg/report.py:13-25", false},
      // Outside the root: a path the reading of the text left absolute, or one that climbs out.
      {"/home/me/elsewhere/pkg/export.py:13-25", false},
      {"at /pkg/export.py:13-25", false},
      {"../elsewhere/pkg/export.py:13-25", false},
      {"pkg/../../pkg/export.py:13-25", false},
  };
  for (const Case& c : cases) {
    const std::optional<LocationText> text = read_location_text(c.text);
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(names_location(*text, copy), c.names) << c.text;
  }
}

TEST(CloneLocations, TextsThatAreNoPlace) {
  for (const char* text : {"", "pkg/export.py", "clone x2: a.py + b.py #0badc0de", ":13-25", "pkg/export.py:-25",
                           "pkg/export.py:13-", "pkg/export.py:1-2-3", "pkg/export.py:99999999999999999999"}) {
    EXPECT_FALSE(read_location_text(text)) << text;
  }
}

}  // namespace
}  // namespace ravlet
