/*
 * Tests ToolArguments, a list of argument entries over a record type that read_tool_arguments
 * fills and input_schema describes. Lenient reading reports the first required argument that is
 * missing or of the wrong type as missing, and treats a bad optional value as not given. Strict
 * reading names the record in its type errors and takes arrays by position. Arguments marked
 * names_path are checked for a NUL byte before anything is read.
 */
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/arguments/tool_arguments.h"
#include "mcp/rpc/rpc.h"

namespace ravlet::mcp {
namespace {

// deep defaults to true, so 'shallow' in an outcome shows that an explicit false was read.
struct SampleArgs {
  std::string root;
  std::string kind;
  std::optional<std::string> note;
  std::optional<std::string> log_path;
  bool deep = true;
};

// echo is described but stored nowhere. log_path is read as a hook value, so its unsubstituted
// placeholder counts as absent.
const ToolArguments<SampleArgs> kLenient{
    argument<&SampleArgs::root>("root", "Root", {.required = true, .names_path = true}),
    argument<&SampleArgs::kind>("kind", "Kind", {.required = true}),
    argument<&SampleArgs::note>("note", "Note"),
    hook_argument<&SampleArgs::log_path>("log_path", "Pass ${log_path}", {.names_path = true}),
    unread_argument<SampleArgs>("echo", "Passed through"),
    argument<&SampleArgs::deep>("deep", "Deep", {.shows_default = true}),
};

// Strict, with 'SampleArgs' as the name its type errors give; root and deep are its only entries,
// and their order gives the array positions.
const ToolArguments<SampleArgs> kStrict{
    ArgumentReading::strict,
    "SampleArgs",
    {
        argument<&SampleArgs::root>("root", "Root", {.required = true, .names_path = true}),
        unlisted_argument<&SampleArgs::deep>("deep"),
    }};

// Flattens a successful read into one line, with '-' for an absent optional, or returns the error
// message.
std::string outcome_of(const ToolArguments<SampleArgs>& description, const Json& arguments) {
  auto read = read_tool_arguments(description, arguments);
  if (auto* error = std::get_if<RpcError>(&read)) return error->message;
  const SampleArgs& args = std::get<SampleArgs>(read);
  return "root=" + args.root + " kind=" + args.kind + " note=" + args.note.value_or("-") +
         " log=" + args.log_path.value_or("-") + (args.deep ? " deep" : " shallow");
}

TEST(ToolArguments, LenientReadingNamesTheFirstMissingRequiredArgument) {
  struct Case {
    const char* arguments;
    const char* outcome;
  };
  for (const Case& c : {
           // root is checked before kind, so the first declared one that is missing or mistyped is
           // named, and an array or null reads as no arguments.
           Case{R"({"root":"R","kind":"k"})", "root=R kind=k note=- log=- deep"},
           Case{R"({"kind":"k"})", "missing 'root' argument"},
           Case{R"({"root":5,"kind":6})", "missing 'root' argument"},
           Case{R"({"root":"R","kind":null})", "missing 'kind' argument"},
           Case{R"(["R","k"])", "missing 'root' argument"},
           Case{"null", "missing 'root' argument"},
           // An optional argument of another type counts as not given; so does a hook value left as it was.
           Case{R"({"root":"R","kind":"k","note":5,"log_path":"${log}","echo":[1]})", "root=R kind=k note=- log=- deep"},
           Case{R"({"root":"R","kind":"k","note":"n","log_path":"/l","deep":false})",
                "root=R kind=k note=n log=/l shallow"},
       }) {
    EXPECT_EQ(outcome_of(kLenient, Json::parse(c.arguments)), c.outcome) << c.arguments;
  }
}

TEST(ToolArguments, PathsWithANulAreRefusedBeforeAnythingIsRead) {
  // Built with an explicit length so the NUL stays inside the string.
  const std::string cut("a\0b", 3);
  struct Case {
    const ToolArguments<SampleArgs>* description;
    Json arguments;
    const char* outcome;
  };
  // The NUL check comes first: it wins over kind being missing and over the strict type error on
  // deep. With two bad paths, the first declared one is named.
  const Case cases[] = {
      {&kLenient, {{"root", cut}}, "invalid arguments: `root` contains a NUL character"},
      {&kLenient, {{"root", "R"}, {"kind", "k"}, {"log_path", cut}}, "invalid arguments: `log_path` contains a NUL character"},
      {&kLenient, {{"root", cut}, {"log_path", cut}}, "invalid arguments: `root` contains a NUL character"},
      // Only what the reading takes: a lenient one reads no array.
      {&kLenient, Json::array({cut}), "missing 'root' argument"},
      {&kStrict, {{"deep", "no"}, {"root", cut}}, "invalid arguments: `root` contains a NUL character"},
      {&kStrict, Json::array({cut}), "invalid arguments: `root` contains a NUL character"},
      // A path that is not text is left to the reading.
      {&kStrict, {{"root", 5}}, "invalid arguments: invalid type: integer `5`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome_of(*c.description, c.arguments), c.outcome) << c.arguments.dump();
  // An argument that names no path may hold a NUL.
  auto read = read_tool_arguments(kLenient, Json{{"root", "R"}, {"kind", cut}});
  // kind is not marked names_path, so its NUL is kept.
  EXPECT_EQ(std::get<SampleArgs>(read).kind, cut);
}

TEST(ToolArguments, StrictReadingNamesTheRecordAndCountsEveryArgumentAsAPosition) {
  // Positions are root then deep. kind is not listed, so it stays empty without an error, and a
  // third element is too many.
  EXPECT_EQ(outcome_of(kStrict, Json::array({"R", false})), "root=R kind= note=- log=- shallow");
  EXPECT_EQ(outcome_of(kStrict, Json::array({"R", false, 1})),
            "invalid arguments: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(outcome_of(kStrict, Json(true)), "invalid arguments: invalid type: boolean `true`, expected struct SampleArgs");
}

TEST(ToolArguments, SchemaListsWhatTheAgentPasses) {
  // Properties are sorted by key while required keeps declaration order. echo has no type, and
  // only deep, marked shows_default, lists its default.
  EXPECT_EQ(to_compact_json(input_schema(kLenient)).value(),
            R"({"properties":{"deep":{"default":true,"description":"Deep","type":"boolean"},)"
            R"("echo":{"description":"Passed through"},"kind":{"description":"Kind","type":"string"},)"
            R"("log_path":{"description":"Pass ${log_path}","type":"string"},)"
            R"("note":{"description":"Note","type":"string"},"root":{"description":"Root","type":"string"}},)"
            R"("required":["root","kind"],"type":"object"})");
  // With no required argument, the schema has no required list at all.
  const ToolArguments<SampleArgs> optional_only{argument<&SampleArgs::note>("note", "Note")};
  EXPECT_EQ(to_compact_json(input_schema(optional_only)).value(),
            R"({"properties":{"note":{"description":"Note","type":"string"}},"type":"object"})");
}

}  // namespace
}  // namespace ravlet::mcp
