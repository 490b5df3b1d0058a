/*
 * Tests add_gate_hook, which edits parsed settings JSON in place so they hold one Stop hook group
 * calling the pilk_gate tool, and is_gate_hook_entry, which spots that marker. Each edit case runs
 * twice, showing that the second call leaves the first result unchanged. The refusal cases pin the
 * message for each settings shape the edit rejects.
 */
#include "setup/gate.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace ravlet {
namespace {

using nlohmann::json;

// The exact group the edit writes. Its single hook is the one marked by the tool key.
const json kGroup = json::parse(R"({"hooks":[{"input":{"path":"${cwd}","session_id":"${session_id}",
  "stop_hook_active":"${stop_hook_active}","transcript_path":"${transcript_path}"},"server":"ravlet",
  "statusMessage":"ravlet: experimental stop hook scans this session's transcript","timeout":60,
  "tool":"pilk_gate","type":"mcp_tool"}]})");
const json kUserHook = json::parse(R"({"hooks":[{"type":"command","command":"make lint"}]})");
// An older marked group whose hook holds only tool and timeout; it is found and replaced all the
// same.
const json kOldGate = json::parse(R"({"hooks":[{"tool":"pilk_gate","timeout":5}]})");
const json kOurHook = kGroup["hooks"][0];
const json kNotify = json::parse(R"({"type":"command","command":"notify-send done"})");
const json kLog = json::parse(R"({"type":"command","command":"log-turn"})");

// Wraps groups as the Stop array of a settings object that has nothing else.
json stop_only(json groups) { return json{{"hooks", {{"Stop", std::move(groups)}}}}; }
// Wraps hooks in a group that has an empty matcher.
json with_matcher(json hooks) { return json{{"matcher", ""}, {"hooks", std::move(hooks)}}; }

// In Stop, only the first marked group is replaced, in place. In SubagentStop, marked groups are
// removed and our hook leaves groups it shares with user hooks. Groups that already have empty
// hooks, and non-array values, stay as they are. A marked hook inside a user group with a matcher
// is swapped for the single hook, not the whole group.
TEST(GateHook, AddsOrReplacesOnlyItsOwnHook) {
  const struct {
    std::string_view name;
    json before;
    json after;
  } cases[] = {
      {"empty settings", json::object(), json{{"hooks", {{"Stop", json::array({kGroup})}}}}},
      {"user hook first, other keys kept",
       json{{"model", "x"}, {"hooks", {{"Stop", json::array({kUserHook})}}}},
       json{{"model", "x"}, {"hooks", {{"Stop", json::array({kUserHook, kGroup})}}}}},
      {"only the first marked group is replaced, in place",
       json{{"hooks", {{"Stop", json::array({kOldGate, kUserHook, kOldGate})}}}},
       json{{"hooks", {{"Stop", json::array({kGroup, kUserHook, kOldGate})}}}}},
      {"marked groups leave SubagentStop, others stay in order",
       json{{"hooks", {{"SubagentStop", json::array({kUserHook, kOldGate, kUserHook})}}}},
       json{{"hooks", {{"Stop", json::array({kGroup})}, {"SubagentStop", json::array({kUserHook, kUserHook})}}}}},
      {"the user's hooks in the group of ours stay in place and order",
       stop_only(json::array({with_matcher(json::array({kNotify, kOldGate["hooks"][0], kLog}))})),
       stop_only(json::array({with_matcher(json::array({kNotify, kOurHook, kLog}))}))},
      {"in SubagentStop only ours leave a group that holds the user's hooks too",
       json{{"hooks", {{"SubagentStop", json::array({json{{"hooks", json::array({kNotify, kOurHook, kLog})}}})}}}},
       json{{"hooks",
             {{"Stop", json::array({kGroup})},
              {"SubagentStop", json::array({json{{"hooks", json::array({kNotify, kLog})}}})}}}}},
      {"a group without hooks of its own is not emptied away",
       json{{"hooks", {{"SubagentStop", json::array({json{{"hooks", json::array()}}})}}}},
       json{{"hooks",
             {{"Stop", json::array({kGroup})}, {"SubagentStop", json::array({json{{"hooks", json::array()}}})}}}}},
      {"SubagentStop that is not an array is left alone",
       json{{"hooks", {{"SubagentStop", "x"}}}},
       json{{"hooks", {{"Stop", json::array({kGroup})}, {"SubagentStop", "x"}}}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    json settings = test.before;
    ASSERT_TRUE(add_gate_hook(settings));
    EXPECT_EQ(settings, test.after);
    // A second call over the result must leave it unchanged.
    ASSERT_TRUE(add_gate_hook(settings));
    EXPECT_EQ(settings, test.after);
  }
}

TEST(GateHook, RefusesSettingsOfTheWrongShape) {
  const std::pair<json, std::string_view> cases[] = {
      {json::array(), "settings must contain a JSON object"},
      {json{{"hooks", json::array()}}, "`hooks` must be a JSON object"},
      {json{{"hooks", {{"Stop", json::object()}}}}, "`hooks.Stop` must be an array"},
  };
  // Each wrong shape returns a failed Status whose message names the offending key.
  for (const auto& [settings, message] : cases) {
    json copy = settings;
    Status added = add_gate_hook(copy);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message(), message);
  }
}

TEST(GateHook, MarkerNeedsTheToolKeyWithThatValue) {
  // The marker is found at any depth, here inside an array under nested keys. It counts only under
  // the key tool with exactly the value pilk_gate.
  EXPECT_TRUE(is_gate_hook_entry(json{{"a", {{"b", json::array({json{{"tool", "pilk_gate"}}})}}}}));
  EXPECT_FALSE(is_gate_hook_entry(json{{"command", "pilk_gate"}}));
  EXPECT_FALSE(is_gate_hook_entry(json{{"tool", "pilk_gate2"}}));
}

}  // namespace
}  // namespace ravlet
