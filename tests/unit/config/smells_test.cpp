// Per-language smell settings and the resolution of the layered `[smells]` table.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/config_toml.h"
#include "config/smells/resolve.h"
#include "config/smells/smells_toml.h"
#include "config/toml_reading.h"

namespace ravlet {
namespace {

using enum SmellKind;

// Disabled list of a default-constructed Smells record. LanguageDefaults checks that Python and
// Rust defaults equal that record, so they start with this list too.
const std::vector<SmellKind> kBuiltInDisabled = {nested_loop, n_plus_one_call, defensive_fallback,
                                                 redundant_validation};
// JavaScript and TypeScript start from the built-in list with high_cognitive_complexity and
// deep_nesting appended. The order matters because the tests compare whole vectors.
const std::vector<SmellKind> kScriptDisabled = {nested_loop,          n_plus_one_call,           defensive_fallback,
                                                redundant_validation, high_cognitive_complexity, deep_nesting};

// Runs the same path a config file takes: parse the TOML text, deserialize the whole Config, then
// keep only its resolved smells. A failure at either step returns that step's error unchanged, so
// tests can compare its exact text.
Expected<ResolvedSmells> resolve(std::string_view toml) {
  auto document = config_toml::parse_document(toml);
  if (!document) return std::move(document).error();
  auto config = deserialize_config(*document);
  if (!config) return std::move(config).error();
  return std::move(config->smells);
}

// On failure, records a non-fatal expectation failure carrying the input and the error chain. It
// then returns a default ResolvedSmells, so the calling test keeps running and fails on its own
// comparisons.
ResolvedSmells resolve_ok(std::string_view toml) {
  auto smells = resolve(toml);
  EXPECT_TRUE(smells) << toml << "\n" << (smells ? "" : smells.error().chain());
  return smells ? std::move(smells).value() : ResolvedSmells{};
}

// Mirror of resolve_ok. It fails the test when resolution succeeds and returns an empty string in
// that case; otherwise it returns the error chain text that the error tests compare verbatim.
std::string resolve_error(std::string_view toml) {
  auto smells = resolve(toml);
  EXPECT_FALSE(smells) << toml;
  return smells ? std::string() : smells.error().chain();
}

// A default record serializes to 38 top-level keys and no rules entry. The disabled array is
// written as snake_case kind names in the built-in order.
TEST(SmellSettingsTest, WrittenDefaultsHoldTheThirtyEightKeys) {
  toml::table table = serialize_smells(Smells{});
  EXPECT_EQ(table.size(), 38u);
  EXPECT_FALSE(table.contains("rules"));
  const toml::array* disabled = table.get_as<toml::array>("disabled");
  ASSERT_NE(disabled, nullptr);
  std::vector<std::string> names;
  // A non-string element becomes an empty name, so it shows up as a mismatch in the comparison
  // below.
  for (const toml::node& name : *disabled) names.push_back(name.value_or(std::string()));
  EXPECT_EQ(names, (std::vector<std::string>{"nested_loop", "n_plus_one_call", "defensive_fallback",
                                             "redundant_validation"}));
  // Strictness is written as its lower-case name, and the default is medium.
  EXPECT_EQ(table.get_as<std::string>("loose_typing_strictness")->get(), "medium");
}

// Python and Rust take the plain record. The two script languages switch large_class on and use
// the longer disabled list; the loop resets those two fields and compares the rest to the default.
TEST(SmellSettingsTest, LanguageDefaults) {
  EXPECT_EQ(default_smells_for_language(Language::Python), Smells{});
  EXPECT_EQ(default_smells_for_language(Language::Rust), Smells{});
  EXPECT_EQ(Smells{}.disabled, kBuiltInDisabled);
  for (Language language : {Language::JavaScript, Language::TypeScript}) {
    Smells smells = default_smells_for_language(language);
    EXPECT_TRUE(smells.large_class);
    EXPECT_EQ(smells.disabled, kScriptDisabled);
    // Nothing else differs.
    smells.large_class = false;
    smells.disabled = kBuiltInDisabled;
    EXPECT_EQ(smells, Smells{});
  }
}

// Setting values survive a serialize-then-deserialize round trip, including the exclude list, a
// zero count and a non-default strictness. The per-kind action set in rules is not written out.
TEST(SmellSettingsTest, ReadingWhatWasWrittenGivesTheRecordBackWithoutRules) {
  Smells smells = default_smells_for_language(Language::TypeScript);
  smells.exclude = {"gen/**"};
  smells.max_params = 0;
  smells.loose_typing_strictness = Strictness::high;
  smells.rules.set(long_function, ActionLevel::info);
  auto read = deserialize_smells(serialize_smells(smells));
  ASSERT_TRUE(read);
  // serialize_smells leaves rules out, as the first test checks, so the record read back has none
  // and the expected record must match.
  smells.rules = {};
  EXPECT_EQ(*read, smells);

  // Absent keys take the Python values whatever the language; unknown keys are left to resolution.
  EXPECT_EQ(*deserialize_smells(toml::table{}), Smells{});
  EXPECT_EQ(*deserialize_smells(toml::table{{"no_such_key", 1}}), Smells{});
}

// Three routes give the same result: no table, an empty [smells] table, and resolving an empty raw
// record directly. In each case every language gets its own built-in record.
TEST(SmellResolutionTest, NoTableOrAnEmptyOneGivesTheBuiltInRecords) {
  ResolvedSmells expected;
  EXPECT_EQ(resolve_ok(""), expected);
  EXPECT_EQ(resolve_ok("[smells]\n"), expected);
  EXPECT_EQ(*resolve_smells(SmellsRaw{}), expected);
  EXPECT_EQ(expected.javascript.disabled, kScriptDisabled);
  // Built-in records carry no per-kind action levels.
  EXPECT_TRUE(expected.python.rules.empty());
}

// enabled and exclude set in [smells] stay on the top-level resolved record and are not copied
// into any language record. The same keys in a language table change only that language.
TEST(SmellResolutionTest, EnabledAndExcludeBelongToTheirOwnLayer) {
  ResolvedSmells smells = resolve_ok("[smells]\nenabled = false\nexclude = [\"gen/**\"]\n");
  EXPECT_FALSE(smells.enabled);
  EXPECT_EQ(smells.exclude, std::vector<std::string>{"gen/**"});
  for (Language language : kAllLanguages) {
    EXPECT_TRUE(smells.for_language(language).enabled);
    EXPECT_TRUE(smells.for_language(language).exclude.empty());
  }

  smells = resolve_ok("[smells.python]\nenabled = false\nexclude = [\"py/**\"]\n");
  EXPECT_TRUE(smells.enabled);
  EXPECT_TRUE(smells.exclude.empty());
  EXPECT_FALSE(smells.python.enabled);
  EXPECT_EQ(smells.python.exclude, std::vector<std::string>{"py/**"});
  EXPECT_TRUE(smells.rust.enabled);
  EXPECT_TRUE(smells.rust.exclude.empty());
}

// Precedence is the language table, then the base table, then the language's built-in value. For
// example, base max_nesting 6 with javascript 3 gives javascript 3, and python, typescript and
// rust 6.
TEST(SmellResolutionTest, LanguageKeysBeatBaseKeysWhichBeatDefaults) {
  ResolvedSmells smells = resolve_ok("[smells]\nmax_nesting = 6\n[smells.javascript]\nmax_nesting = 3\n");
  EXPECT_EQ(smells.python.max_nesting, 6u);
  EXPECT_EQ(smells.javascript.max_nesting, 3u);
  EXPECT_EQ(smells.typescript.max_nesting, 6u);
  EXPECT_EQ(smells.rust.max_nesting, 6u);
  EXPECT_TRUE(smells.typescript.large_class);  // built-in value of the language survives
}

// A disabled list given at any layer replaces the inherited one rather than merging with it. So an
// empty base list empties even the script languages' longer defaults.
TEST(SmellResolutionTest, ADisabledListReplacesTheBuiltInOneWhole) {
  ResolvedSmells smells = resolve_ok("[smells]\ndisabled = []\n");
  for (Language language : kAllLanguages) EXPECT_TRUE(smells.for_language(language).disabled.empty());

  // The Python list keeps the duplicate god_module as given. JavaScript has no override and keeps
  // its built-in list.
  smells = resolve_ok("[smells.python]\ndisabled = [\"god_module\", \"god_module\"]\n");
  EXPECT_EQ(smells.python.disabled, (std::vector<SmellKind>{god_module, god_module}));
  EXPECT_EQ(smells.javascript.disabled, kScriptDisabled);
}

// Base keys reach every language record, shown here for Rust. Zero is an accepted count, and
// strictness is parsed from its lower-case name.
TEST(SmellResolutionTest, SettingValuesAreReadForTheLanguage) {
  ResolvedSmells smells = resolve_ok("[smells]\nmax_params = 0\nloose_typing_strictness = \"high\"\n");
  EXPECT_EQ(smells.rust.max_params, 0u);
  EXPECT_EQ(smells.rust.loose_typing_strictness, Strictness::high);
}

// A rule table's knob maps onto a setting key for every language. Setting the knob also turns the
// kind's switch on and leaves the kind out of disabled. With enabled = false, the knob value still
// applies, but the switch goes off and the kind is appended to disabled.
TEST(SmellResolutionTest, RuleKnobTurnsItsKindOn) {
  ResolvedSmells smells = resolve_ok("[smells.rules.long_function]\nmax_lines = 80\n");
  for (Language language : kAllLanguages) {
    const Smells& settings = smells.for_language(language);
    EXPECT_EQ(settings.max_function_lines, 80u);
    EXPECT_TRUE(settings.long_function);
    EXPECT_FALSE(settings.is_disabled(long_function));
  }

  smells = resolve_ok("[smells.rules.long_function]\nmax_lines = 80\nenabled = false\n");
  EXPECT_EQ(smells.python.max_function_lines, 80u);
  EXPECT_FALSE(smells.python.long_function);
  EXPECT_EQ(smells.python.disabled.back(), long_function);

  // Zero still counts as a set knob, so the kind is switched on.
  smells = resolve_ok("[smells.rules.long_function]\nmax_lines = 0\n");
  EXPECT_EQ(smells.python.max_function_lines, 0u);
  EXPECT_TRUE(smells.python.long_function);

  // A boolean where a count belongs is passed over and does not switch the kind on.
  smells = resolve_ok("[smells.rules.long_function]\nmax_lines = true\n");
  // 50 is the built-in max_function_lines, unchanged because the boolean was ignored. The switch
  // also keeps its built-in off state.
  EXPECT_EQ(smells.python.max_function_lines, 50u);
  EXPECT_FALSE(smells.python.long_function);

  // The mutated_parameter knob include_attributes maps to param_attr_mutation. Setting it, even to
  // false, still turns the kind's own switch param_mutation on.
  smells = resolve_ok("[smells.rules.mutated_parameter]\ninclude_attributes = false\n");
  EXPECT_FALSE(smells.python.param_attr_mutation);
  EXPECT_TRUE(smells.python.param_mutation);

  // The loose_typing knob is named strictness in rule tables but lands in loose_typing_strictness.
  smells = resolve_ok("[smells.rules.loose_typing]\nstrictness = \"low\"\n");
  EXPECT_EQ(smells.python.loose_typing_strictness, Strictness::low);
}

// Setting a knob in a rule table must change the Python record exactly as setting its mapped key
// in [smells] does. Comparing serialized tables lets the cases name TOML keys instead of fields.
// Then each switch key must follow the rule's enabled value.
TEST(SmellResolutionTest, EachRuleKnobAndSwitchSetsTheSettingKeyOfItsKind) {
  struct Knob {
    const char* kind;
    const char* knob;
    const char* setting;
    const char* value;  // differs from the built-in value
  };
  // A kind can have several knobs, as data_clump and narrating_code do. A knob name can also
  // belong to several kinds, as max_lines does, so the mapping is looked up per kind.
  const Knob knobs[] = {
      {"boolean_blindness", "max_bool_params", "max_bool_params", "7"},
      {"data_clump", "min_fields", "data_clump_min_fields", "7"},
      {"data_clump", "min_occurrences", "data_clump_min_occurrences", "7"},
      {"deep_nesting", "max_nesting", "max_nesting", "7"},
      {"god_module", "min_fan", "god_module_fan", "7"},
      {"heavy_nested_function", "max_lines", "max_nested_function_lines", "7"},
      {"high_cognitive_complexity", "max_cognitive", "max_cognitive", "7"},
      {"high_complexity", "max_cyclomatic", "max_cyclomatic", "7"},
      {"implicit_schema", "min_keys", "implicit_schema_min_keys", "7"},
      {"large_class", "max_methods", "max_class_methods", "7"},
      {"long_function", "max_lines", "max_function_lines", "7"},
      {"long_parameter_list", "max_params", "max_params", "7"},
      {"loose_typing", "strictness", "loose_typing_strictness", "\"low\""},
      {"message_chain", "max_depth", "max_chain_depth", "7"},
      {"mutated_parameter", "include_attributes", "param_attr_mutation", "true"},
      {"narrating_code", "min_comment_lines", "min_comment_lines", "7"},
      {"narrating_code", "max_comment_ratio_percent", "max_comment_ratio_percent", "7"},
      {"shotgun_surgery_hazard", "min_blast", "shotgun_blast_threshold", "7"},
      {"split_variable", "min_assigns", "split_variable_min_assigns", "7"},
      {"too_many_returns", "max_returns", "max_returns", "7"},
      {"tuple_packing", "max_tuple_return", "max_tuple_return", "7"},
  };
  // The defaults are the baseline that proves each case's value actually changed its key.
  toml::table defaults = serialize_smells(Smells{});
  for (const Knob& k : knobs) {
    toml::table by_rule =
        serialize_smells(resolve_ok(fmt::format("[smells.rules.{}]\n{} = {}\n", k.kind, k.knob, k.value)).python);
    toml::table by_key = serialize_smells(resolve_ok(fmt::format("[smells]\n{} = {}\n", k.setting, k.value)).python);
    // The first check catches a knob that maps to nothing; the second catches one mapped to a
    // different key than the direct setting.
    EXPECT_NE(by_rule[k.setting], defaults[k.setting]) << k.kind << "." << k.knob;
    EXPECT_EQ(by_rule[k.setting], by_key[k.setting]) << k.kind << "." << k.knob;
  }

  // Switch keys named differently from their kind: high_complexity maps to cyclomatic_complexity,
  // mutated_parameter to param_mutation, and reassigned_parameter to param_reassignment.
  const std::pair<const char*, const char*> switches[] = {
      {"high_complexity", "cyclomatic_complexity"},
      {"literal_membership", "literal_membership"},
      {"long_function", "long_function"},
      {"long_parameter_list", "long_parameter_list"},
      {"loose_typing", "loose_typing"},
      {"magic_numbers", "magic_numbers"},
      {"magic_string_default", "magic_string_default"},
      {"mutated_parameter", "param_mutation"},
      {"narrating_code", "narrating_code"},
      {"reassigned_parameter", "param_reassignment"},
      {"split_variable", "split_variable"},
      {"too_many_returns", "too_many_returns"},
      {"tuple_packing", "tuple_packing"},
  };
  for (const auto& [kind, setting] : switches) {
    // Both values are tried so that a switch whose default already equals one of them is still
    // tested.
    for (bool enabled : {false, true}) {
      // fmt writes a bool as true or false, which is valid TOML.
      toml::table smells =
          serialize_smells(resolve_ok(fmt::format("[smells.rules.{}]\nenabled = {}\n", kind, enabled)).python);
      EXPECT_EQ(smells[setting].value<bool>(), enabled) << kind;
    }
  }
}

// For a kind with no knobs, enabled = true takes it out of every language's disabled list,
// JavaScript's longer one included. Setting action alone records a level in rules for every
// language and leaves the kind disabled.
TEST(SmellResolutionTest, EnabledAndActionOfRulesWithoutKnobs) {
  ResolvedSmells smells = resolve_ok("[smells.rules.nested_loop]\nenabled = true\n");
  EXPECT_FALSE(smells.python.is_disabled(nested_loop));
  EXPECT_FALSE(smells.javascript.is_disabled(nested_loop));

  smells = resolve_ok("[smells.rules.nested_loop]\naction = \"info\"\n");
  EXPECT_TRUE(smells.python.is_disabled(nested_loop));
  EXPECT_EQ(smells.python.rules.find(nested_loop), ActionLevel::info);
  EXPECT_EQ(smells.rust.rules.find(nested_loop), ActionLevel::info);
}

// A large_class knob sets max_class_methods and drops large_class from the base disabled list, but
// it never turns the switch on. Python stays off while JavaScript keeps its built-in on. Only an
// explicit large_class key turns it on.
TEST(SmellResolutionTest, LargeClassRuleNeverSwitchesLargeClassOn) {
  ResolvedSmells smells = resolve_ok("[smells]\ndisabled = [\"large_class\"]\n[smells.rules.large_class]\nmax_methods = 10\n");
  EXPECT_EQ(smells.python.max_class_methods, 10u);
  EXPECT_FALSE(smells.python.is_disabled(large_class));
  EXPECT_FALSE(smells.python.large_class);
  EXPECT_TRUE(smells.javascript.large_class);

  smells = resolve_ok("[smells.python]\nlarge_class = true\n[smells.rules.large_class]\nmax_methods = 10\n");
  EXPECT_TRUE(smells.python.large_class);
}

// Python's own rule wins for Python: max_lines 70 and action warning replace 90 and info, and
// Python ends up switched on and not disabled despite the base enabled = false. Rust keeps the
// base rule: 90, switched off, disabled, action info.
TEST(SmellResolutionTest, LanguageRulesWinForTheirLanguage) {
  ResolvedSmells smells = resolve_ok(
      "[smells.rules.long_function]\nenabled = false\nmax_lines = 90\naction = \"info\"\n"
      "[smells.python.rules.long_function]\nmax_lines = 70\naction = \"warning\"\n");
  EXPECT_EQ(smells.python.max_function_lines, 70u);
  EXPECT_TRUE(smells.python.long_function);
  EXPECT_FALSE(smells.python.is_disabled(long_function));
  EXPECT_EQ(smells.python.rules.find(long_function), ActionLevel::warning);
  EXPECT_EQ(smells.rust.max_function_lines, 90u);
  EXPECT_FALSE(smells.rust.long_function);
  EXPECT_TRUE(smells.rust.is_disabled(long_function));
  EXPECT_EQ(smells.rust.rules.find(long_function), ActionLevel::info);
}

// The Python list starts from the base list and drops nested_loop, which a rule enables. It then
// appends kinds switched off by base rules in kind order (data_clump before tuple_packing), then
// by Python rules (boolean_blindness). sort_in_loop is already listed, so it is not added again.
TEST(SmellResolutionTest, KindsSwitchedOffAreAppendedBaseFirstInKindOrder) {
  ResolvedSmells smells = resolve_ok(
      "[smells]\ndisabled = [\"sort_in_loop\", \"nested_loop\", \"god_module\"]\n"
      "[smells.rules.tuple_packing]\nenabled = false\n"
      "[smells.rules.nested_loop]\nenabled = true\n"
      "[smells.rules.data_clump]\nenabled = false\n"
      "[smells.python.rules.boolean_blindness]\nenabled = false\n"
      "[smells.python.rules.sort_in_loop]\nenabled = false\n");
  EXPECT_EQ(smells.python.disabled,
            (std::vector<SmellKind>{sort_in_loop, god_module, data_clump, tuple_packing, boolean_blindness}));
  EXPECT_EQ(smells.rust.disabled, (std::vector<SmellKind>{sort_in_loop, god_module, data_clump, tuple_packing}));
  // Switching a kind off through its rule also clears its boolean switch.
  EXPECT_FALSE(smells.python.tuple_packing);
}

// Messages are compared verbatim. Unknown keys are gathered per table and listed in sorted order,
// and rule knob values are type- and range-checked. Structural type errors name a dotted path such
// as smells.rules.long_function.enabled, while bad setting values are reported under invalid
// [smells.<language>].
TEST(SmellResolutionTest, ErrorTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"[smells]\nfoo = 1\nzed = 2\n[smells.python]\na = 1\n[smells.rust]\nbar = true\n",
       "unknown [smells] key(s): foo, zed; unknown [smells.python] key(s): a; unknown [smells.rust] key(s): bar"},
      {"[smells.python]\nrules = 3\n", "[smells.python.rules] must be a table"},
      {"[smells.typescript.rules.long_function]\naction = \"urgent\"\n",
       "invalid [smells.typescript.rules]: long_function.action: unknown variant `urgent`, expected one of "
       "`must_fix`, `warning`, `advisory`, `info`"},
      {"[smells.rules.long_function]\nmax_line = 3\nmax_lines = 1\n[smells.rules.deep_nesting]\nmax_lines = 2\n",
       "unknown [smells.rules] key(s): deep_nesting.max_lines, long_function.max_line"},
      {"[smells.python.rules.deep_nesting]\nstrictness = \"low\"\n",
       "unknown [smells.python.rules] key(s): deep_nesting.strictness"},
      {"[smells.rules.long_function]\nmax_lines = -1\n", "[smells.rules.long_function] max_lines must be non-negative"},
      {"[smells.rules.long_function]\nmax_lines = \"80\"\n", "[smells.rules.long_function] max_lines must be an integer"},
      {"[smells.rules.long_function]\nmax_lines = 8.0\n", "[smells.rules.long_function] max_lines must be an integer"},
      {"[smells.rules.loose_typing]\nstrictness = \"HIGH\"\n",
       "[smells.rules.loose_typing] strictness must be one of: low, medium, high"},
      {"[smells.rules.loose_typing]\nstrictness = 2\n", "[smells.rules.loose_typing] strictness must be a string"},
      {"[smells.rules.mutated_parameter]\ninclude_attributes = 1\n",
       "[smells.rules.mutated_parameter] include_attributes must be a boolean"},
      // Language rules are named by the kind only, like base rules.
      {"[smells.rust.rules.deep_nesting]\nmax_nesting = -2\n", "[smells.rules.deep_nesting] max_nesting must be non-negative"},
      // Only the lower kind index is reported.
      {"[smells.rules.tuple_packing]\nmax_tuple_return = -1\n[smells.rules.data_clump]\nmin_fields = \"x\"\n",
       "[smells.rules.data_clump] min_fields must be an integer"},
      // A bad setting in the base table is met first while resolving Python.
      {"[smells]\nmax_nesting = -1\n",
       "invalid [smells.python]: max_nesting: invalid value: expected a non-negative integer, found -1"},
      // Of two bad settings the one first in the record's declaration order is reported.
      {"[smells.python]\ncyclomatic_complexity = 1\ndisabled = [\"nope\"]\n",
       "invalid [smells.python]: disabled[0]: unknown variant `nope`, expected one of `boolean_blindness`, "
       "`data_clump`, `deep_nesting`, `defensive_fallback`, `divergent_abstraction`, `divergent_change`, "
       "`feature_envy`, `god_module`, `heavy_nested_function`, `high_cognitive_complexity`, `high_complexity`, "
       "`implicit_schema`, `inappropriate_intimacy`, `large_class`, `literal_membership`, `long_function`, "
       "`long_parameter_list`, `loose_typing`, `magic_string_default`, `magic_numbers`, `message_chain`, "
       "`mutated_parameter`, `narrating_code`, `nested_loop`, `nested_ternary`, `n_plus_one_call`, "
       "`reassigned_parameter`, `redundant_validation`, `refused_bequest`, `repeated_iteration`, "
       "`shotgun_surgery_hazard`, `split_variable`, `sort_in_loop`, `too_many_returns`, `tuple_packing`, "
       "`unnecessary_nested_if`"},
      {"[smells.rust]\nmax_params = 7.0\n",
       "invalid [smells.rust]: max_params: invalid type: expected a non-negative integer, found float 7.0"},
      {"[smells]\nloose_typing_strictness = \"HIGH\"\n",
       "invalid [smells.python]: loose_typing_strictness: unknown variant `HIGH`, expected one of `low`, `medium`, "
       "`high`"},
      {"[smells]\nenabled = \"no\"\n", "smells.enabled: invalid type: expected a boolean, found string \"no\""},
      {"[smells]\nexclude = 1\nenabled = 2\n",
       "smells.exclude: invalid type: expected an array of strings, found integer 1"},
      {"[smells]\npython = 1\n", "smells.python: invalid type: expected a table, found integer 1"},
      {"[smells.rules]\nlong_function = 1\n",
       "smells.rules.long_function: invalid type: expected struct RuleRaw, found integer 1"},
      {"[smells.rules.long_function]\nenabled = \"yes\"\n",
       "smells.rules.long_function.enabled: invalid type: expected a boolean, found string \"yes\""},
      {"smells = 1\n", "smells: invalid type: expected struct SmellsRaw, found integer 1"},
  };
  for (const auto& [toml, error] : cases) EXPECT_EQ(resolve_error(toml), error) << toml;
}

// Kind names must match exactly, so a capital letter or a hyphen is rejected. The message gives
// the index of the bad list element and lists every accepted name in kind order; the same holds
// for a rule table named by an unknown kind.
TEST(SmellResolutionTest, UnknownNamesListEveryAcceptedName) {
  std::string message = resolve_error("[smells]\ndisabled = [\"god_module\", \"Data_clump\"]\n");
  EXPECT_TRUE(message.starts_with("invalid [smells.python]: disabled[1]: unknown variant `Data_clump`, expected one "
                                  "of `boolean_blindness`, `data_clump`, "))
      << message;
  message = resolve_error("[smells.rules.long-function]\nmax_lines = 1\n");
  EXPECT_TRUE(message.starts_with("smells.rules: unknown variant `long-function`, expected one of `boolean_blindness`"))
      << message;
}

// action and enabled are accepted even for a kind with no knobs. A knob name is known only for
// kinds that have it: max_lines for heavy_nested_function but not unnecessary_nested_if, and
// strictness for loose_typing but not high_complexity.
TEST(SmellResolutionTest, KnownRuleKeys) {
  EXPECT_TRUE(is_known_rule_key(unnecessary_nested_if, "action"));
  EXPECT_TRUE(is_known_rule_key(unnecessary_nested_if, "enabled"));
  EXPECT_FALSE(is_known_rule_key(unnecessary_nested_if, "max_lines"));
  EXPECT_TRUE(is_known_rule_key(heavy_nested_function, "max_lines"));
  EXPECT_TRUE(is_known_rule_key(narrating_code, "max_comment_ratio_percent"));
  EXPECT_TRUE(is_known_rule_key(loose_typing, "strictness"));
  EXPECT_FALSE(is_known_rule_key(high_complexity, "strictness"));
}

}  // namespace
}  // namespace ravlet
