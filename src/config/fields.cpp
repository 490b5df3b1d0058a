/*
 * Describes each configuration record as a constant table of fields, each carrying function
 * pointers that read the field from TOML, write it back and feed it to a hasher, and drives
 * reading, writing, hashing and unknown-key detection from those tables. ValueCodec supplies the
 * per-type operations; value_field, record_field and record_list_field build the pointers for a
 * plain member, a nested record or an array of records, and the generic walkers recurse through
 * nested records. kConfig is the root that the public functions start from. Smells are read
 * through read_smells_raw and resolve_smells, but written and hashed through the kResolvedSmells
 * table.
 */
#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "config/hash.h"
#include "config/loading_steps.h"
#include "config/smells/resolve.h"
#include "config/smells/smells_toml.h"
#include "config/toml_reading.h"
#include "findings/finding_identity.h"
#include "findings/variant_errors.h"
#include "util/filesystem_path.h"
#include "util/member_pointer.h"

// Every key of the configuration file is listed once, in the tables below (the settings of the
// smell kinds in their own rows, config/smells/settings.h), with how it is read, written and
// hashed. The order of a table is the order in which values are hashed and read by
// position, so a field keeps its place: a new one goes where the stored hashes expect it.

namespace ravlet {
namespace {

using config_toml::read_action_level;
using config_toml::read_bool;
using config_toml::read_smell_kind_list;
using config_toml::read_string;
using config_toml::read_string_list;
using config_toml::read_u64;
using config_toml::read_u8;
using config_toml::string_array;
using Node = toml::node;
using Path = std::string;
using UnknownKeys = std::vector<std::string>;

// Moves a successful read into the field; on error `out` keeps its value and the error passes up,
// so a failed read never half-writes a value.
template <typename T>
Status store(T& out, Expected<T> read) {
  if (!read) return std::move(read).error();
  out = std::move(*read);
  return {};
}

// How a value of one type is read from the file, written back and hashed.
template <typename T>
struct ValueCodec;

template <>
struct ValueCodec<bool> {
  static Expected<bool> read(const Node& v, const Path& p) { return read_bool(v, p); }
  static bool write(bool value) { return value; }
  static void hash(ConfigHasher& hasher, bool value) { hasher.add_bool(value); }
};

template <>
struct ValueCodec<std::uint64_t> {
  static Expected<std::uint64_t> read(const Node& v, const Path& p) { return read_u64(v, p); }
  // TOML integers are signed; every count that reading can produce fits.
  static std::int64_t write(std::uint64_t value) { return static_cast<std::int64_t>(value); }
  static void hash(ConfigHasher& hasher, std::uint64_t value) { hasher.add(value); }
};

// Widened on writing because a TOML integer is 64-bit and signed.
template <>
struct ValueCodec<std::uint8_t> {
  static Expected<std::uint8_t> read(const Node& v, const Path& p) { return read_u8(v, p); }
  static std::int64_t write(std::uint8_t value) { return value; }
  static void hash(ConfigHasher& hasher, std::uint8_t value) { hasher.add(value); }
};

template <>
struct ValueCodec<std::string> {
  static Expected<std::string> read(const Node& v, const Path& p) { return read_string(v, p); }
  static std::string write(const std::string& value) { return value; }
  static void hash(ConfigHasher& hasher, const std::string& value) { hasher.add_text(value); }
};

template <>
struct ValueCodec<std::vector<std::string>> {
  static Expected<std::vector<std::string>> read(const Node& v, const Path& p) { return read_string_list(v, p); }
  static toml::array write(const std::vector<std::string>& value) { return string_array(value); }
  static void hash(ConfigHasher& hasher, const std::vector<std::string>& value) { hasher.add_text_list(value); }
};

// Written by its name as the file spells it, but hashed by its enumerator number, so the hash
// follows the number rather than the spelling.
template <>
struct ValueCodec<ActionLevel> {
  static Expected<ActionLevel> read(const Node& v, const Path& p) { return read_action_level(v, p); }
  static std::string write(ActionLevel value) { return std::string(action_level_name(value)); }
  static void hash(ConfigHasher& hasher, ActionLevel value) { hasher.add(static_cast<std::uint64_t>(value)); }
};

template <>
struct ValueCodec<std::vector<SmellKind>> {
  static Expected<std::vector<SmellKind>> read(const Node& v, const Path& p) { return read_smell_kind_list(v, p); }
  // Written as an array of kind names in the list's own order.
  static toml::array write(const std::vector<SmellKind>& value) {
    toml::array names;
    for (SmellKind kind : value) names.push_back(std::string(smell_kind_name(kind)));
    return names;
  }
  static void hash(ConfigHasher& hasher, const std::vector<SmellKind>& value) { hasher.add_smell_kinds(value); }
};

template <>
struct ValueCodec<Strictness> {
  // A non-string is a type error; a string naming no strictness fails with a message built from
  // the text and kStrictnessNames.
  static Expected<Strictness> read(const Node& v, const Path& p) {
    const auto* text = v.as_string();
    if (text == nullptr) return config_toml::invalid_type(p, "a strictness name", v);
    if (auto strictness = strictness_from_name(text->get())) return *strictness;
    return config_toml::at_path(p, unknown_variant_message(text->get(), kStrictnessNames));
  }
  static std::string write(Strictness value) { return std::string(strictness_name(value)); }
  static void hash(ConfigHasher& hasher, Strictness value) { hasher.add(static_cast<std::uint64_t>(value)); }
};

// Filled from the rule tables while resolving, so it is only ever hashed.
template <>
struct ValueCodec<SmellActionMap> {
  static void hash(ConfigHasher& hasher, const SmellActionMap& value) { hasher.add_smell_actions(value); }
};

// One key of a record.
template <typename Record>
struct ConfigField {
  // Compared exactly with the file's key, and used as the key when writing.
  std::string_view key;
  // Null for a value the file never holds (filled while loading): hashed, but neither read,
  // written nor a known key.
  Status (*read)(const Node& value, const Path& path, Record& record);
  // Null for hashed-only fields, which write_fields then leaves out.
  void (*write)(const Record& record, std::string_view key, toml::table& table);
  // Never null in these tables: every field, hashed-only ones included, is hashed, and hash_fields
  // calls it without a check.
  void (*hash)(const Record& record, ConfigHasher& hasher);
  // Adds the unknown keys below this one; null where the value has no keys of ours below it.
  void (*collect_unknown)(std::string_view path, const Node& user, UnknownKeys& names) = nullptr;
  // Checked only by read_fields: a required field missing from a table fails with `missing field`,
  // and in an array it sets the least length.
  bool required = false;
};

template <typename Record>
struct RecordFields {
  std::string_view name;  // as errors name the record, "struct Duplication"
  // Points into a constexpr std::array; its order is the hashing order and, for arrays, the
  // position order.
  std::span<const ConfigField<Record>> fields;
};

// Builds the pointers from captureless lambdas, which convert to plain function pointers, so every
// field table can be constexpr. RecordOf and ValueOf give the member's class and type, and the
// type picks the ValueCodec.
template <auto Member>
constexpr ConfigField<RecordOf<Member>> value_field(std::string_view key, bool required = false) {
  using Record = RecordOf<Member>;
  using Codec = ValueCodec<ValueOf<Member>>;
  return {key,
          [](const Node& v, const Path& p, Record& r) { return store(r.*Member, Codec::read(v, p)); },
          [](const Record& r, std::string_view k, toml::table& t) { t.insert(k, Codec::write(r.*Member)); },
          [](const Record& r, ConfigHasher& h) { Codec::hash(h, r.*Member); },
          nullptr,
          required};
}

template <auto Member>
constexpr ConfigField<RecordOf<Member>> hash_only_field(std::string_view key) {
  using Record = RecordOf<Member>;
  // With read and write left null, read_fields skips it, write_fields writes nothing, and
  // collect_unknown_fields reports a key of the same name in the file as unknown.
  return {key, nullptr, nullptr, [](const Record& r, ConfigHasher& h) { ValueCodec<ValueOf<Member>>::hash(h, r.*Member); }};
}

// Reads a record from a table (known keys in document order, unknown keys skipped) or from an
// array (values by position, hashed-only fields taking none). Fields not given keep the values
// `out` already holds.
template <typename Record>
Status read_fields(const Node& value, std::string_view path, const RecordFields<Record>& record, Record& out) {
  // Only readable fields take part, so array positions skip hashed-only fields: in [dead_code] the
  // fifth value goes to unused_imports, not to pyproject_entry_modules.
  std::vector<const ConfigField<Record>*> readable;
  for (const ConfigField<Record>& field : record.fields) {
    if (field.read != nullptr) readable.push_back(&field);
  }
  if (const toml::table* table = value.as_table()) {
    std::vector<bool> seen(readable.size(), false);
    // Each key is compared with every readable field and the first match is read; a key matching
    // none is passed over here and left to collect_unknown_fields. The first failing value returns
    // at once, so keys after it are not read.
    for (auto [key, item] : config_toml::entries_in_document_order(*table)) {
      for (std::size_t i = 0; i < readable.size(); ++i) {
        if (readable[i]->key != key) continue;
        if (Status status = readable[i]->read(*item, config_toml::child_path(path, key), out); !status) return status;
        seen[i] = true;
        break;
      }
    }
    // Checked only after every key is read, so a bad value is reported before a missing field.
    for (std::size_t i = 0; i < readable.size(); ++i) {
      if (readable[i]->required && !seen[i]) {
        return config_toml::at_path(path, fmt::format("missing field `{}`", readable[i]->key));
      }
    }
    return {};
  }
  if (const toml::array* array = value.as_array()) {
    // Ends as one past the last required field's position, the least length an array needs because
    // values fill fields strictly from the front. For ForbiddenRule both fields are required, so
    // it is 2.
    std::size_t required = 0;
    for (std::size_t i = 0; i < readable.size(); ++i) {
      if (readable[i]->required) required = i + 1;
    }
    if (array->size() > readable.size() || array->size() < required) {
      // Example: ForbiddenRule gives `takes 2 value(s)`; Cache, with no required field and one
      // readable, gives `takes at most 1 value(s)`.
      std::string expected = required == readable.size() ? fmt::format("{}", readable.size())
                                                          : fmt::format("at most {}", readable.size());
      return config_toml::at_path(path, fmt::format("invalid length: {} takes {} value(s), found {}", record.name,
                                                    expected, array->size()));
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
      Status status = readable[i]->read(*array->get(i), config_toml::element_path(path, i), out);
      if (!status) return status;
    }
    return {};
  }
  // A value that is neither table nor array is a type error naming the record, e.g. `struct
  // Config`.
  return config_toml::invalid_type(path, record.name, value);
}

// Reads the known keys of a table in the record's field order, skipping unknown ones: for tables
// merged in code, which have no document order. Errors name the key alone.
template <typename Record>
Status read_fields_in_field_order(const toml::table& table, const RecordFields<Record>& record, Record& out) {
  // Hashed-only fields get no lookup and are skipped. Fields absent from the table keep the
  // record's current value, and required fields are not checked here.
  for (const ConfigField<Record>& field : record.fields) {
    const Node* value = field.read != nullptr ? table.get(field.key) : nullptr;
    if (value == nullptr) continue;
    if (Status status = field.read(*value, Path(field.key), out); !status) return status;
  }
  return {};
}

template <typename Record>
toml::table write_fields(const RecordFields<Record>& record, const Record& value) {
  toml::table table;
  // Keys go in field order; fields without a writer are left out, so the written table holds only
  // keys that read_fields takes back.
  for (const ConfigField<Record>& field : record.fields) {
    if (field.write != nullptr) field.write(value, field.key, table);
  }
  return table;
}

template <typename Record>
void hash_fields(const RecordFields<Record>& record, const Record& value, ConfigHasher& hasher) {
  // Only values reach the hasher, no key names.
  for (const ConfigField<Record>& field : record.fields) field.hash(value, hasher);
}

template <typename Record>
void collect_unknown_fields(std::string_view path, const Node& user, const RecordFields<Record>& record,
                            UnknownKeys& names) {
  const toml::table* table = user.as_table();
  // A value that is not a table has no keys to report.
  if (table == nullptr) return;
  // A key is known only when a readable field has it. A known key whose field has a collector
  // recurses into its value, so an unknown key under [duplication.semantic] is found; a known key
  // without one is not looked into.
  for (const auto& [key, value] : *table) {
    const auto known = std::find_if(record.fields.begin(), record.fields.end(), [&](const ConfigField<Record>& field) {
      return field.read != nullptr && field.key == key.str();
    });
    if (known == record.fields.end()) {
      // Example: an unknown key `foo` at the root is reported as `foo`, and under a path
      // `duplication` as `duplication.foo`.
      names.push_back(path.empty() ? std::string(key.str()) : fmt::format("{}.{}", path, key.str()));
    } else if (known->collect_unknown != nullptr) {
      known->collect_unknown(config_toml::child_path(path, key.str()), value, names);
    }
  }
}

// A nested record, e.g. [duplication.semantic].
template <auto Member, const auto& Nested>
constexpr ConfigField<RecordOf<Member>> record_field(std::string_view key) {
  using Record = RecordOf<Member>;
  // Nested is a reference to a constexpr RecordFields given as a template argument, which keeps
  // the lambdas captureless. Reading fills the existing member in place, so keys missing from the
  // nested table keep their previous values.
  return {key,
          [](const Node& v, const Path& p, Record& r) { return read_fields(v, p, Nested, r.*Member); },
          [](const Record& r, std::string_view k, toml::table& t) { t.insert(k, write_fields(Nested, r.*Member)); },
          [](const Record& r, ConfigHasher& h) { hash_fields(Nested, r.*Member, h); },
          [](std::string_view p, const Node& user, UnknownKeys& names) { collect_unknown_fields(p, user, Nested, names); }};
}

// An array of records, e.g. [[boundaries.forbidden]]; `expected` names it in type errors.
template <auto Member, const auto& Element, const char* Expected>
constexpr ConfigField<RecordOf<Member>> record_list_field(std::string_view key) {
  using Record = RecordOf<Member>;
  using List = ValueOf<Member>;
  // Expected is a char array with linkage because a string literal cannot be a template argument.
  return {key,
          [](const Node& v, const Path& p, Record& r) -> Status {
            const toml::array* array = v.as_array();
            if (array == nullptr) return config_toml::invalid_type(p, Expected, v);
            // Rebuilt from value-initialized elements, so a given array replaces the whole
            // previous list instead of merging into it, and an empty array clears it; the member
            // is assigned only after every element reads.
            List list(array->size());
            for (std::size_t i = 0; i < array->size(); ++i) {
              Status status = read_fields(*array->get(i), config_toml::element_path(p, i), Element, list[i]);
              if (!status) return status;
            }
            r.*Member = std::move(list);
            return {};
          },
          [](const Record& r, std::string_view k, toml::table& t) {
            toml::array array;
            for (const auto& element : r.*Member) array.push_back(write_fields(Element, element));
            t.insert(k, std::move(array));
          },
          [](const Record& r, ConfigHasher& h) {
            // The count goes in before the elements, so lists of different lengths do not blur
            // into the values of the field that follows.
            h.add((r.*Member).size());
            for (const auto& element : r.*Member) hash_fields(Element, element, h);
          },
          [](std::string_view p, const Node& user, UnknownKeys& names) {
            const toml::array* array = user.as_array();
            if (array == nullptr) return;
            // Elements that are not tables still take up their position.
            for (std::size_t i = 0; i < array->size(); ++i) {
              collect_unknown_fields(config_toml::element_path(p, i), *array->get(i), Element, names);
            }
          }};
}

// ---- Records

constexpr std::array<ConfigField<Cache>, 1> kCacheFields = {{
    value_field<&Cache::enabled>("enabled"),
}};
constexpr RecordFields<Cache> kCache{"struct Cache", kCacheFields};

constexpr std::array<ConfigField<SemanticDuplication>, 4> kSemanticFields = {{
    value_field<&SemanticDuplication::enabled>("enabled"),
    value_field<&SemanticDuplication::min_shape_score>("min_shape_score"),
    value_field<&SemanticDuplication::comment_boost_score>("comment_boost_score"),
    value_field<&SemanticDuplication::comment_required>("comment_required"),
}};
constexpr RecordFields<SemanticDuplication> kSemantic{"struct SemanticDuplication", kSemanticFields};

constexpr std::array<ConfigField<Duplication>, 7> kDuplicationFields = {{
    value_field<&Duplication::exclude>("exclude"),
    value_field<&Duplication::threshold>("threshold"),
    value_field<&Duplication::max_gap>("max_gap"),
    value_field<&Duplication::near_miss>("near_miss"),
    record_field<&Duplication::semantic, kSemantic>("semantic"),
    value_field<&Duplication::class_name_duplicates>("class_name_duplicates"),
    value_field<&Duplication::class_property_overlap_min>("class_property_overlap_min"),
}};
constexpr RecordFields<Duplication> kDuplication{"struct Duplication", kDuplicationFields};

// pyproject_entry_modules keeps its hashed place between entry_points and unused_imports but is
// never read from or written to the file.
constexpr std::array<ConfigField<DeadCode>, 9> kDeadCodeFields = {{
    value_field<&DeadCode::entrypoints>("entrypoints"),
    value_field<&DeadCode::entrypoint_names>("entrypoint_names"),
    value_field<&DeadCode::entrypoint_bases>("entrypoint_bases"),
    value_field<&DeadCode::entry_points>("entry_points"),
    hash_only_field<&DeadCode::pyproject_entry_modules>("pyproject_entry_modules"),
    value_field<&DeadCode::unused_imports>("unused_imports"),
    value_field<&DeadCode::unused_methods>("unused_methods"),
    value_field<&DeadCode::unused_properties>("unused_properties"),
    value_field<&DeadCode::unused_variables>("unused_variables"),
}};
constexpr RecordFields<DeadCode> kDeadCode{"struct DeadCode", kDeadCodeFields};

constexpr std::array<ConfigField<Cycles>, 1> kCyclesFields = {{
    value_field<&Cycles::exclude>("exclude"),
}};
constexpr RecordFields<Cycles> kCycles{"struct Cycles", kCyclesFields};

// Both keys are required, so a [[boundaries.forbidden]] entry lacking either fails the whole read.
constexpr std::array<ConfigField<ForbiddenRule>, 2> kForbiddenRuleFields = {{
    value_field<&ForbiddenRule::from>("from", true),
    value_field<&ForbiddenRule::to>("to", true),
}};
constexpr RecordFields<ForbiddenRule> kForbiddenRule{"struct ForbiddenRule", kForbiddenRuleFields};

constexpr char kForbiddenRulesExpected[] = "an array of forbidden rules";
constexpr std::array<ConfigField<Boundaries>, 1> kBoundariesFields = {{
    record_list_field<&Boundaries::forbidden, kForbiddenRule, kForbiddenRulesExpected>("forbidden"),
}};
constexpr RecordFields<Boundaries> kBoundaries{"struct Boundaries", kBoundariesFields};

// Keys are smell kind names mapped to action levels; the first unknown name or bad level fails the
// whole table, and the map replaces policy.smells only after every entry reads.
Status read_smell_actions(const Node& value, const Path& path, ActionPolicy& policy) {
  const toml::table* table = value.as_table();
  if (table == nullptr) return config_toml::invalid_type(path, "a table of smell kinds to action levels", value);
  SmellActionMap actions;
  for (auto [key, level_value] : config_toml::entries_in_document_order(*table)) {
    auto kind = smell_kind_from_name(key);
    if (!kind) return config_toml::at_path(path, unknown_smell_kind_message(key));
    auto level = read_action_level(*level_value, config_toml::child_path(path, key));
    if (!level) return std::move(level).error();
    actions.set(*kind, *level);
  }
  policy.smells = std::move(actions);
  return {};
}

void write_smell_actions(const ActionPolicy& policy, std::string_view key, toml::table& table) {
  toml::table actions;
  // One key per smell kind name, in the map's iteration order.
  for (const auto& [kind, level] : policy.smells) actions.insert(smell_kind_name(kind), ValueCodec<ActionLevel>::write(level));
  table.insert(key, std::move(actions));
}

void hash_smell_actions(const ActionPolicy& policy, ConfigHasher& hasher) { hasher.add_smell_actions(policy.smells); }

// smells is built by hand because its value is a map keyed by kind name, not one ValueCodec type.
constexpr std::array<ConfigField<ActionPolicy>, 5> kActionFields = {{
    value_field<&ActionPolicy::cycles>("cycles"),
    value_field<&ActionPolicy::duplication>("duplication"),
    value_field<&ActionPolicy::dead_code>("dead_code"),
    value_field<&ActionPolicy::boundaries>("boundaries"),
    {"smells", read_smell_actions, write_smell_actions, hash_smell_actions},
}};
constexpr RecordFields<ActionPolicy> kAction{"struct ActionPolicy", kActionFields};

constexpr std::array<ConfigField<Gate>, 1> kGateFields = {{
    value_field<&Gate::repeat_limit>("repeat_limit"),
}};
constexpr RecordFields<Gate> kGate{"struct Gate", kGateFields};

constexpr std::array<ConfigField<SelfImprovement>, 1> kSelfImprovementFields = {{
    value_field<&SelfImprovement::enabled>("enabled"),
}};
constexpr RecordFields<SelfImprovement> kSelfImprovement{"struct SelfImprovement", kSelfImprovementFields};

// A setting's field, made from its row.
template <std::size_t Index>
constexpr ConfigField<Smells> smell_setting_field() {
  // The row holds its member pointer in a variant; std::get with the variant's active index turns
  // it back into the plain member pointer that value_field takes as a template argument, which
  // works only because the row is constexpr.
  constexpr const auto& member = kSmellSettings[Index].member;
  return value_field<std::get<member.index()>(member)>(kSmellSettings[Index].key);
}

template <std::size_t... Index>
constexpr auto smells_fields(std::index_sequence<Index...>) {
  // The array holds four fixed fields, then one per settings row in row order.
  return std::array<ConfigField<Smells>, 4 + sizeof...(Index)>{{
      value_field<&Smells::enabled>("enabled"),
      value_field<&Smells::exclude>("exclude"),
      value_field<&Smells::disabled>("disabled"),
      hash_only_field<&Smells::rules>("rules"),
      smell_setting_field<Index>()...,
  }};
}

// One language's smell settings: the four every language carries, then the settings of the kinds.
// `rules` is hashed only: the rule tables fill it while resolving.
constexpr auto kSmellsFields = smells_fields(std::make_index_sequence<kSmellSettings.size()>());
constexpr RecordFields<Smells> kSmells{"struct Smells", kSmellsFields};

// The resolved `[smells]` block as it is written and hashed. It is read through resolution, which
// lays the layers of the file over each language's built-in record (config/smells/resolve.cpp).
constexpr std::array<ConfigField<ResolvedSmells>, 6> kResolvedSmellsFields = {{
    value_field<&ResolvedSmells::enabled>("enabled"),
    value_field<&ResolvedSmells::exclude>("exclude"),
    record_field<&ResolvedSmells::python, kSmells>("python"),
    record_field<&ResolvedSmells::javascript, kSmells>("javascript"),
    record_field<&ResolvedSmells::typescript, kSmells>("typescript"),
    record_field<&ResolvedSmells::rust, kSmells>("rust"),
}};
constexpr RecordFields<ResolvedSmells> kResolvedSmells{"struct ResolvedSmells", kResolvedSmellsFields};

// ---- The fields of the whole configuration that are none of the above

Status read_roots(const Node& value, const Path& path, Config& config) {
  // Each string goes through path_from_utf8; the whole list replaces config.roots, and a failed
  // read leaves it unchanged.
  auto texts = read_string_list(value, path);
  if (!texts) return std::move(texts).error();
  std::vector<std::filesystem::path> roots;
  roots.reserve(texts->size());
  for (const std::string& text : *texts) roots.push_back(path_from_utf8(text));
  config.roots = std::move(roots);
  return {};
}

void write_roots(const Config& config, std::string_view key, toml::table& table) {
  toml::array roots;
  for (const std::filesystem::path& root : config.roots) roots.push_back(path_to_utf8(root));
  table.insert(key, std::move(roots));
}

// Hashes the count, then each root through add_native_path rather than the UTF-8 text that
// write_roots puts in the file.
void hash_roots(const Config& config, ConfigHasher& hasher) {
  hasher.add(config.roots.size());
  for (const std::filesystem::path& root : config.roots) hasher.add_native_path(root);
}

Status read_smells(const Node& value, const Path& path, Config& config) {
  // Read raw, then resolved, so the stored value is the merged ResolvedSmells that write_smells
  // and hash_smells walk through kResolvedSmells; a resolution error fails the read like a bad
  // value.
  auto raw = read_smells_raw(value, path);
  if (!raw) return std::move(raw).error();
  return store(config.smells, resolve_smells(std::move(*raw)));
}

void write_smells(const Config& config, std::string_view key, toml::table& table) {
  table.insert(key, write_fields(kResolvedSmells, config.smells));
}

void hash_smells(const Config& config, ConfigHasher& hasher) { hash_fields(kResolvedSmells, config.smells, hasher); }

Status read_accept(const Node& value, const Path& path, Config& config) {
  const toml::table* table = value.as_table();
  if (table == nullptr) return config_toml::invalid_type(path, "a table of accepted findings", value);
  AcceptedFindings accept;
  // Every key is taken here whatever its name; names that match no pillar or detector are reported
  // separately by collect_unknown_accept_keys.
  for (auto [key, texts_value] : config_toml::entries_in_document_order(*table)) {
    auto texts = read_string_list(*texts_value, config_toml::child_path(path, key));
    if (!texts) return std::move(texts).error();
    accept.emplace_back(std::string(key), std::move(*texts));
  }
  // Sorted by key, so the written table and the hash do not depend on the keys' order in the file;
  // TOML keys in one table are distinct, so no ties arise.
  std::sort(accept.begin(), accept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  config.accept = std::move(accept);
  return {};
}

// Any key reads, so a misspelt one would accept nothing without a word.
void collect_unknown_accept_keys(std::string_view path, const Node& user, UnknownKeys& names) {
  const toml::table* table = user.as_table();
  if (table == nullptr) return;
  for (const auto& [key, texts] : *table) {
    // Reported as `{path}.{key}`, while read_accept still keeps its values.
    if (!names_pillar_or_detector(key.str())) names.push_back(fmt::format("{}.{}", path, key.str()));
  }
}

void write_accept(const Config& config, std::string_view key, toml::table& table) {
  toml::table accept;
  for (const auto& [name, texts] : config.accept) accept.insert(name, string_array(texts));
  table.insert(key, std::move(accept));
}

void hash_accept(const Config& config, ConfigHasher& hasher) {
  hasher.add(config.accept.size());
  for (const auto& [name, texts] : config.accept) {
    hasher.add_text(name);
    hasher.add_text_list(texts);
  }
}

// Each section is a record_field except roots, smells and accept, which need their own read, write
// and hash functions. Of those three only accept brings an unknown-key collector, so nothing below
// roots or smells is reported by collect_unknown_config_keys.
constexpr std::array<ConfigField<Config>, 12> kConfigFields = {{
    record_field<&Config::cache, kCache>("cache"),
    {"roots", read_roots, write_roots, hash_roots},
    value_field<&Config::exclude>("exclude"),
    record_field<&Config::duplication, kDuplication>("duplication"),
    record_field<&Config::dead_code, kDeadCode>("dead_code"),
    record_field<&Config::cycles, kCycles>("cycles"),
    record_field<&Config::boundaries, kBoundaries>("boundaries"),
    {"smells", read_smells, write_smells, hash_smells},
    record_field<&Config::action, kAction>("action"),
    record_field<&Config::gate, kGate>("gate"),
    record_field<&Config::self_improvement, kSelfImprovement>("self_improvement"),
    {"accept", read_accept, write_accept, hash_accept, collect_unknown_accept_keys},
}};
constexpr RecordFields<Config> kConfig{"struct Config", kConfigFields};

}  // namespace

Expected<Config> deserialize_config(const toml::node& value) {
  Config config;
  // Starts from a default Config, so every key absent from the file keeps its built-in value.
  if (Status status = read_fields(value, "", kConfig, config); !status) return std::move(status).error();
  return config;
}

toml::table serialize_smells_section(const ResolvedSmells& smells) { return write_fields(kResolvedSmells, smells); }

toml::table serialize_smells(const Smells& smells) { return write_fields(kSmells, smells); }

// Reads in field order rather than document order, with no required-field check, and passes over
// unknown keys.
Expected<Smells> deserialize_smells(const toml::table& table) {
  Smells smells;
  if (Status status = read_fields_in_field_order(table, kSmells, smells); !status) return std::move(status).error();
  return smells;
}

// Every readable field is written, defaults included, with smells in resolved form.
toml::table serialize_config(const Config& config) { return write_fields(kConfig, config); }

// Covers every field of every record, hashed-only ones included, in table order.
std::uint64_t config_hash(const Config& config) {
  ConfigHasher hasher;
  hash_fields(kConfig, config, hasher);
  return hasher.finish();
}

// Feeds only the other seven fields, in table order: roots, exclude, duplication, dead_code,
// cycles, boundaries and smells. A change in any of the five skipped sections changes config_hash
// but not this one.
std::uint64_t findings_config_hash(const Config& config) {
  // What hides a finding, ranks it or runs the tools around the scan leaves the set of findings
  // as it was.
  constexpr std::string_view kNotFinding[] = {"cache", "action", "gate", "self_improvement", "accept"};
  ConfigHasher hasher;
  for (const ConfigField<Config>& field : kConfig.fields) {
    if (std::find(std::begin(kNotFinding), std::end(kNotFinding), field.key) == std::end(kNotFinding))
      field.hash(config, hasher);
  }
  return hasher.finish();
}

// Sorted and made unique, so the list does not depend on the file's key order.
std::vector<std::string> collect_unknown_config_keys(const toml::table& user) {
  UnknownKeys names;
  collect_unknown_fields("", user, kConfig, names);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace ravlet
