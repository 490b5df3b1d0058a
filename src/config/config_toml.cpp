/*
 * Reads a TOML document into a `Config` and writes a `Config` back out as a TOML table. Reading is
 * table-driven: each record type has a fixed array of fields, and each field pairs a key with a
 * callback that reads that key's value into one member. `read_record` receives the node, its path,
 * a display name and that array, and nested records recurse through the same call with their own
 * arrays. Keys that need more than a plain record (roots, forbidden rules, smells, smell actions,
 * accept) have dedicated readers. Writing builds the whole table directly and emits each of the
 * twelve top-level keys that reading accepts.
 */
#include "config/config_toml.h"

#include <algorithm>
#include <array>

#include "util/filesystem_path.h"
#include "config/smells/resolve.h"
#include "config/smells/smells_toml.h"
#include "config/toml_reading.h"
#include "findings/variant_errors.h"

namespace ravlet {
namespace {

using config_toml::Field;
using config_toml::read_bool;
using config_toml::read_string;
using config_toml::read_string_list;
using config_toml::read_u64;
using config_toml::read_u8;
using config_toml::read_record;
using config_toml::string_array;
using Node = toml::node;
using Path = std::string;

// Assigns only on success, so a failed read leaves the member untouched and returns the error as
// the field's status.
template <typename T>
Status store(T& out, Expected<T> read) {
  if (!read) return std::move(read).error();
  out = std::move(*read);
  return {};
}

// Callers name `Record` explicitly, which lets a `std::array` of fields convert to the span
// parameter; template deduction alone cannot see through that conversion.
template <typename Record>
Status read_record_into(const Node& value, std::string_view path, std::string_view name,
                        std::span<const Field<Record>> fields, Record& out) {
  return read_record<Record>(value, path, name, fields, out);
}

// Each callback is given the value node, its path and the record being filled, and returns the
// status of that one key.
const std::array<Field<Cache>, 1> kCacheFields = {{
    {"enabled", [](const Node& v, const Path& p, Cache& r) { return store(r.enabled, read_bool(v, p)); }},
}};

const std::array<Field<SemanticDuplication>, 4> kSemanticFields = {{
    {"enabled", [](const Node& v, const Path& p, SemanticDuplication& r) { return store(r.enabled, read_bool(v, p)); }},
    {"min_shape_score",
     [](const Node& v, const Path& p, SemanticDuplication& r) { return store(r.min_shape_score, read_u8(v, p)); }},
    {"comment_boost_score",
     [](const Node& v, const Path& p, SemanticDuplication& r) { return store(r.comment_boost_score, read_u8(v, p)); }},
    {"comment_required",
     [](const Node& v, const Path& p, SemanticDuplication& r) { return store(r.comment_required, read_bool(v, p)); }},
}};

// `semantic` is the only nested record among these fields; the rest are scalars or string lists.
const std::array<Field<Duplication>, 7> kDuplicationFields = {{
    {"exclude", [](const Node& v, const Path& p, Duplication& r) { return store(r.exclude, read_string_list(v, p)); }},
    {"threshold", [](const Node& v, const Path& p, Duplication& r) { return store(r.threshold, read_u64(v, p)); }},
    {"max_gap", [](const Node& v, const Path& p, Duplication& r) { return store(r.max_gap, read_u64(v, p)); }},
    {"near_miss", [](const Node& v, const Path& p, Duplication& r) { return store(r.near_miss, read_bool(v, p)); }},
    {"semantic",
     [](const Node& v, const Path& p, Duplication& r) {
       // The key's path `p` is handed on, so errors inside the nested table are reported below it.
       return read_record_into<SemanticDuplication>(v, p, "struct SemanticDuplication", kSemanticFields, r.semantic);
     }},
    {"class_name_duplicates",
     [](const Node& v, const Path& p, Duplication& r) { return store(r.class_name_duplicates, read_bool(v, p)); }},
    {"class_property_overlap_min",
     [](const Node& v, const Path& p, Duplication& r) { return store(r.class_property_overlap_min, read_u64(v, p)); }},
}};

// Every member of `DeadCode` has a field here except `pyproject_entry_modules`, so a document has
// no key that sets it.
const std::array<Field<DeadCode>, 8> kDeadCodeFields = {{
    {"entrypoints", [](const Node& v, const Path& p, DeadCode& r) { return store(r.entrypoints, read_string_list(v, p)); }},
    {"entrypoint_names",
     [](const Node& v, const Path& p, DeadCode& r) { return store(r.entrypoint_names, read_string_list(v, p)); }},
    {"entrypoint_bases",
     [](const Node& v, const Path& p, DeadCode& r) { return store(r.entrypoint_bases, read_string_list(v, p)); }},
    {"entry_points",
     [](const Node& v, const Path& p, DeadCode& r) { return store(r.entry_points, read_string_list(v, p)); }},
    {"unused_imports", [](const Node& v, const Path& p, DeadCode& r) { return store(r.unused_imports, read_bool(v, p)); }},
    {"unused_methods", [](const Node& v, const Path& p, DeadCode& r) { return store(r.unused_methods, read_bool(v, p)); }},
    {"unused_properties",
     [](const Node& v, const Path& p, DeadCode& r) { return store(r.unused_properties, read_bool(v, p)); }},
    {"unused_variables",
     [](const Node& v, const Path& p, DeadCode& r) { return store(r.unused_variables, read_bool(v, p)); }},
}};

const std::array<Field<Cycles>, 1> kCyclesFields = {{
    {"exclude", [](const Node& v, const Path& p, Cycles& r) { return store(r.exclude, read_string_list(v, p)); }},
}};

const std::array<Field<ForbiddenRule>, 2> kForbiddenRuleFields = {{
    {"from", [](const Node& v, const Path& p, ForbiddenRule& r) { return store(r.from, read_string(v, p)); }, true},
    {"to", [](const Node& v, const Path& p, ForbiddenRule& r) { return store(r.to, read_string(v, p)); }, true},
}};

// Checks that the value is an array, then reads each element into a slot of a vector sized up
// front. The vector replaces `boundaries.forbidden` only after every element has been read.
Status read_forbidden_rules(const Node& value, const Path& path, Boundaries& boundaries) {
  const toml::array* array = value.as_array();
  if (array == nullptr) return config_toml::invalid_type(path, "an array of forbidden rules", value);
  std::vector<ForbiddenRule> rules(array->size());
  // Each element is read at its own element path, so an error names the failing rule by its index
  // in the array.
  for (std::size_t i = 0; i < array->size(); ++i) {
    Status status = read_record_into<ForbiddenRule>(*array->get(i), config_toml::element_path(path, i),
                                                    "struct ForbiddenRule", kForbiddenRuleFields, rules[i]);
    // Returning on the first bad rule leaves the earlier list in place, because nothing has been
    // assigned yet.
    if (!status) return status;
  }
  boundaries.forbidden = std::move(rules);
  return {};
}

// `read_forbidden_rules` already has the callback's signature, so it is used directly as the field
// reader.
const std::array<Field<Boundaries>, 1> kBoundariesFields = {{
    {"forbidden", read_forbidden_rules},
}};

// Smell actions are keyed by smell kind rather than by fixed field names, so they cannot use a
// field array. Entries are visited in document order, so of two unknown kinds the first one
// written is reported. Each level is read at the key's child path.
Status read_smell_actions(const Node& value, const Path& path, ActionPolicy& policy) {
  const toml::table* table = value.as_table();
  if (table == nullptr) return config_toml::invalid_type(path, "a table of smell kinds to action levels", value);
  SmellActionMap actions;
  for (auto [key, level_value] : config_toml::entries_in_document_order(*table)) {
    auto kind = smell_kind_from_name(key);
    if (!kind) return config_toml::at_path(path, unknown_smell_kind_message(key));
    auto level = config_toml::read_action_level(*level_value, config_toml::child_path(path, key));
    if (!level) return std::move(level).error();
    actions.set(*kind, *level);
  }
  // The policy's map is replaced only after every entry has been read successfully.
  policy.smells = std::move(actions);
  return {};
}

// Four fields read a single action level each; `smells` goes to the dedicated reader above.
const std::array<Field<ActionPolicy>, 5> kActionFields = {{
    {"cycles",
     [](const Node& v, const Path& p, ActionPolicy& r) { return store(r.cycles, config_toml::read_action_level(v, p)); }},
    {"duplication",
     [](const Node& v, const Path& p, ActionPolicy& r) {
       return store(r.duplication, config_toml::read_action_level(v, p));
     }},
    {"dead_code",
     [](const Node& v, const Path& p, ActionPolicy& r) { return store(r.dead_code, config_toml::read_action_level(v, p)); }},
    {"boundaries",
     [](const Node& v, const Path& p, ActionPolicy& r) {
       return store(r.boundaries, config_toml::read_action_level(v, p));
     }},
    {"smells", read_smell_actions},
}};

const std::array<Field<Gate>, 1> kGateFields = {{
    {"repeat_limit", [](const Node& v, const Path& p, Gate& r) { return store(r.repeat_limit, read_u64(v, p)); }},
}};

const std::array<Field<SelfImprovement>, 1> kSelfImprovementFields = {{
    {"enabled", [](const Node& v, const Path& p, SelfImprovement& r) { return store(r.enabled, read_bool(v, p)); }},
}};

// Reads the roots as a string list, then converts each text with `path_from_utf8`;
// `serialize_config` writes them back with `path_to_utf8`.
Status read_roots(const Node& value, const Path& path, Config& config) {
  auto texts = read_string_list(value, path);
  if (!texts) return std::move(texts).error();
  std::vector<std::filesystem::path> roots;
  roots.reserve(texts->size());
  for (const std::string& text : *texts) roots.push_back(path_from_utf8(text));
  // A successful read replaces the whole list rather than appending to it.
  config.roots = std::move(roots);
  return {};
}

// Smells are first read raw and then resolved. Only a resolved result is stored, so a failure in
// either step leaves `config.smells` as it was.
Status read_smells(const Node& value, const Path& path, Config& config) {
  auto raw = read_smells_raw(value, path);
  if (!raw) return std::move(raw).error();
  return store(config.smells, resolve_smells(std::move(*raw)));
}

Status read_accept(const Node& value, const Path& path, Config& config) {
  const toml::table* table = value.as_table();
  if (table == nullptr) return config_toml::invalid_type(path, "a table of accepted findings", value);
  AcceptedFindings accept;
  // Each key's value must be a list of strings, and it is read at that key's child path.
  for (auto [key, texts_value] : config_toml::entries_in_document_order(*table)) {
    auto texts = read_string_list(*texts_value, config_toml::child_path(path, key));
    if (!texts) return std::move(texts).error();
    accept.emplace_back(std::string(key), std::move(*texts));
  }
  // Sorting by key bytes gives the order `AcceptedFindings` requires, whatever order the file
  // used. For example, keys `dead_code` then `cycles` are stored as `cycles`, `dead_code`. The
  // sort is not stable, but the keys of one TOML table are distinct, so no ties arise.
  std::sort(accept.begin(), accept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  config.accept = std::move(accept);
  return {};
}

// Twelve top-level keys, one for each member of `Config`. Record-shaped keys recurse into their
// own field arrays, while `roots`, `smells` and `accept` use dedicated readers.
const std::array<Field<Config>, 12> kConfigFields = {{
    {"cache",
     [](const Node& v, const Path& p, Config& r) {
       return read_record_into<Cache>(v, p, "struct Cache", kCacheFields, r.cache);
     }},
    {"roots", read_roots},
    {"exclude", [](const Node& v, const Path& p, Config& r) { return store(r.exclude, read_string_list(v, p)); }},
    {"duplication",
     [](const Node& v, const Path& p, Config& r) {
       return read_record_into<Duplication>(v, p, "struct Duplication", kDuplicationFields, r.duplication);
     }},
    {"dead_code",
     [](const Node& v, const Path& p, Config& r) {
       return read_record_into<DeadCode>(v, p, "struct DeadCode", kDeadCodeFields, r.dead_code);
     }},
    {"cycles",
     [](const Node& v, const Path& p, Config& r) {
       return read_record_into<Cycles>(v, p, "struct Cycles", kCyclesFields, r.cycles);
     }},
    {"boundaries",
     [](const Node& v, const Path& p, Config& r) {
       return read_record_into<Boundaries>(v, p, "struct Boundaries", kBoundariesFields, r.boundaries);
     }},
    {"smells", read_smells},
    {"action",
     [](const Node& v, const Path& p, Config& r) {
       return read_record_into<ActionPolicy>(v, p, "struct ActionPolicy", kActionFields, r.action);
     }},
    {"gate",
     [](const Node& v, const Path& p, Config& r) { return read_record_into<Gate>(v, p, "struct Gate", kGateFields, r.gate); }},
    {"self_improvement",
     [](const Node& v, const Path& p, Config& r) {
       return read_record_into<SelfImprovement>(v, p, "struct SelfImprovement", kSelfImprovementFields,
                                                r.self_improvement);
     }},
    {"accept", read_accept},
}};

// TOML integers are signed; every count that reading can produce fits.
std::int64_t as_toml_integer(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// Copies the level name into a `std::string`, so each table value built from it holds its own
// text.
std::string level_name(ActionLevel level) { return std::string(action_level_name(level)); }

}  // namespace

// Reads into a default-constructed `Config` under the empty root path, with records named as in
// "struct Config". The config is returned only when reading succeeds; on failure the partly filled
// value is discarded.
Expected<Config> deserialize_config(const toml::node& value) {
  Config config;
  if (Status status = read_record<Config>(value, "", "struct Config", kConfigFields, config); !status) {
    return std::move(status).error();
  }
  return config;
}

// Writes the resolved smells, not the raw form that `read_smells` parses: the enabled flag, the
// exclude list and one table for each of the four languages.
toml::table serialize_smells_section(const ResolvedSmells& smells) {
  return toml::table{
      {"enabled", smells.enabled},
      {"exclude", string_array(smells.exclude)},
      {"python", serialize_smells(smells.python)},
      {"javascript", serialize_smells(smells.javascript)},
      {"typescript", serialize_smells(smells.typescript)},
      {"rust", serialize_smells(smells.rust)},
  };
}

// Builds the table from every member except `dead_code.pyproject_entry_modules`. An empty list
// still yields an empty array, so every key is always present in the output.
toml::table serialize_config(const Config& config) {
  toml::array roots;
  for (const std::filesystem::path& root : config.roots) roots.push_back(path_to_utf8(root));

  const Duplication& duplication = config.duplication;
  const DeadCode& dead_code = config.dead_code;

  toml::array forbidden;
  for (const ForbiddenRule& rule : config.boundaries.forbidden) {
    forbidden.push_back(toml::table{{"from", rule.from}, {"to", rule.to}});
  }

  toml::table smell_actions;
  // Each smell kind is written under its `smell_kind_name`, the same name that
  // `read_smell_actions` maps back through `smell_kind_from_name`.
  for (const auto& [kind, level] : config.action.smells) smell_actions.insert(smell_kind_name(kind), level_name(level));

  toml::table accept;
  for (const auto& [key, texts] : config.accept) accept.insert(key, string_array(texts));

  // TOML integers are signed 64-bit, so the u64 counts pass through `as_toml_integer` and the u8
  // scores are widened to `std::int64_t`.
  return toml::table{
      {"cache", toml::table{{"enabled", config.cache.enabled}}},
      {"roots", std::move(roots)},
      {"exclude", string_array(config.exclude)},
      {"duplication",
       toml::table{
           {"exclude", string_array(duplication.exclude)},
           {"threshold", as_toml_integer(duplication.threshold)},
           {"max_gap", as_toml_integer(duplication.max_gap)},
           {"near_miss", duplication.near_miss},
           {"semantic",
            toml::table{
                {"enabled", duplication.semantic.enabled},
                {"min_shape_score", static_cast<std::int64_t>(duplication.semantic.min_shape_score)},
                {"comment_boost_score", static_cast<std::int64_t>(duplication.semantic.comment_boost_score)},
                {"comment_required", duplication.semantic.comment_required},
            }},
           {"class_name_duplicates", duplication.class_name_duplicates},
           {"class_property_overlap_min", as_toml_integer(duplication.class_property_overlap_min)},
       }},
      {"dead_code",
       toml::table{
           {"entrypoints", string_array(dead_code.entrypoints)},
           {"entrypoint_names", string_array(dead_code.entrypoint_names)},
           {"entrypoint_bases", string_array(dead_code.entrypoint_bases)},
           {"entry_points", string_array(dead_code.entry_points)},
           {"unused_imports", dead_code.unused_imports},
           {"unused_methods", dead_code.unused_methods},
           {"unused_properties", dead_code.unused_properties},
           {"unused_variables", dead_code.unused_variables},
       }},
      {"cycles", toml::table{{"exclude", string_array(config.cycles.exclude)}}},
      {"boundaries", toml::table{{"forbidden", std::move(forbidden)}}},
      {"smells", serialize_smells_section(config.smells)},
      {"action",
       toml::table{
           {"cycles", level_name(config.action.cycles)},
           {"duplication", level_name(config.action.duplication)},
           {"dead_code", level_name(config.action.dead_code)},
           {"boundaries", level_name(config.action.boundaries)},
           {"smells", std::move(smell_actions)},
       }},
      {"gate", toml::table{{"repeat_limit", as_toml_integer(config.gate.repeat_limit)}}},
      {"self_improvement", toml::table{{"enabled", config.self_improvement.enabled}}},
      {"accept", std::move(accept)},
  };
}

}  // namespace ravlet
