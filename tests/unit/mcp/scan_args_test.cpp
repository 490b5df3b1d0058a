/*
 * Tests how kScanArguments reads the scan tool's arguments: the defaults, the object and
 * positional array forms, the keys that are ignored, and the exact wording of each refusal.
 */
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/tools/scan_tool.h"

namespace ravlet::mcp {
namespace {

std::variant<ScanArgs, RpcError> read(const char* arguments) {
  return read_tool_arguments(kScanArguments, Json::parse(arguments));
}

// What follows "invalid arguments: " in the call's error.
std::string failure_of(const char* arguments) {
  // A read that succeeds yields '<accepted>', and a message without the prefix is marked instead
  // of cut, so either shows up as a mismatch.
  auto scan_args = read(arguments);
  auto* error = std::get_if<RpcError>(&scan_args);
  if (error == nullptr) return "<accepted>";
  EXPECT_EQ(error->code, kInvalidParams);
  const std::string prefix = "invalid arguments: ";
  if (!error->message.starts_with(prefix)) return "<unprefixed> " + error->message;
  return error->message.substr(prefix.size());
}

TEST(ScanArgs, DefaultsAndBothForms) {
  // An empty object and an empty array both give every default: an empty path, no threshold, limit
  // 0, and diff and record on.
  for (const char* arguments : {"{}", "[]"}) {
    const ScanArgs args = std::get<ScanArgs>(read(arguments));
    EXPECT_EQ(args.path, "");
    EXPECT_FALSE(args.threshold.has_value());
    EXPECT_EQ(args.limit, 0u);
    EXPECT_TRUE(args.diff);
    EXPECT_TRUE(args.record);
  }
  // The largest 64-bit value fits threshold. 'Path' and 'extra' are ignored, because key matching
  // is exact and unknown keys are skipped.
  const ScanArgs args = std::get<ScanArgs>(read(R"({"path":"R","threshold":18446744073709551615,"limit":3,)"
                                                R"("diff":false,"record":false,"Path":1,"extra":[1]})"));
  EXPECT_EQ(args.path, "R");
  EXPECT_EQ(args.threshold, 18446744073709551615ull);
  EXPECT_EQ(args.limit, 3u);
  EXPECT_FALSE(args.diff);
  EXPECT_FALSE(args.record);
  // Positions run path, threshold, limit, so a null second element leaves threshold unset and 2
  // becomes the limit.
  EXPECT_EQ(std::get<ScanArgs>(read(R"(["R", null, 2])")).limit, 2u);
}

TEST(ScanArgs, FailureWording) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  for (const Case& c : {
           // Floats are refused even when whole, and are printed in full decimal form. Null fails
           // for limit but is accepted for the optional threshold, and a sixth array element is
           // too many.
           Case{R"({"path":5})", "invalid type: integer `5`, expected a string"},
           Case{R"({"path":"R","diff":"no"})", R"(invalid type: string "no", expected a boolean)"},
           Case{R"({"path":"R","limit":-1})", "invalid value: integer `-1`, expected usize"},
           Case{R"({"limit":2.5})", "invalid type: floating point `2.5`, expected usize"},
           Case{R"({"limit":3.0})", "invalid type: floating point `3.0`, expected usize"},
           Case{R"({"limit":1e20})", "invalid type: floating point `100000000000000000000.0`, expected usize"},
           Case{R"({"limit":1.5e-7})", "invalid type: floating point `0.00000015`, expected usize"},
           Case{R"({"limit":null})", "invalid type: null, expected usize"},
           Case{R"({"threshold":true})", "invalid type: boolean `true`, expected usize"},
           Case{R"({"record":{}})", "invalid type: map, expected a boolean"},
           Case{R"({"record":[]})", "invalid type: sequence, expected a boolean"},
           Case{R"({"path":"a\"b\n"})", "<accepted>"},
           Case{R"({"threshold":null})", "<accepted>"},
           Case{R"("x\"")", R"(invalid type: string "x\"", expected struct ScanArgs)"},
           Case{"7", "invalid type: integer `7`, expected struct ScanArgs"},
           Case{R"(["R", null, 0, true, true, 1])", "invalid length 6, expected fewer elements in array"},
           Case{R"([5])", "invalid type: integer `5`, expected a string"},
       }) {
    EXPECT_EQ(failure_of(c.arguments), c.message) << c.arguments;
  }
}

}  // namespace
}  // namespace ravlet::mcp
