#include "config/smells/settings.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <variant>

#include "config/hash.h"
#include "config/smells/resolve.h"
#include "config/smells/smells_toml.h"
#include "config/toml_reading.h"
#include "findings/variant_errors.h"
#include "platform/console.h"

namespace ravlet {
namespace {

constexpr std::array<std::string_view, 3> kStrictnessNames = {"low", "medium", "high"};

using SmellsMember = std::variant<bool Smells::*, std::uint64_t Smells::*, std::vector<std::string> Smells::*,
                                  std::vector<SmellKind> Smells::*, Strictness Smells::*, SmellActionMap Smells::*>;

struct SmellsField {
  std::string_view key;
  SmellsMember member;
};

// The settings in declaration order, which is also the order they are hashed in. `rules` is
// hashed only: it is filled from the per-rule tables, never read or written under a key here.
const std::array<SmellsField, 39> kSmellsFields = {{
    {"enabled", &Smells::enabled},
    {"exclude", &Smells::exclude},
    {"disabled", &Smells::disabled},
    {"rules", &Smells::rules},
    {"max_cyclomatic", &Smells::max_cyclomatic},
    {"max_cognitive", &Smells::max_cognitive},
    {"max_function_lines", &Smells::max_function_lines},
    {"max_nesting", &Smells::max_nesting},
    {"max_params", &Smells::max_params},
    {"max_returns", &Smells::max_returns},
    {"max_class_methods", &Smells::max_class_methods},
    {"max_chain_depth", &Smells::max_chain_depth},
    {"data_clump_min_fields", &Smells::data_clump_min_fields},
    {"data_clump_min_occurrences", &Smells::data_clump_min_occurrences},
    {"shotgun_blast_threshold", &Smells::shotgun_blast_threshold},
    {"god_module_fan", &Smells::god_module_fan},
    {"magic_numbers", &Smells::magic_numbers},
    {"narrating_code", &Smells::narrating_code},
    {"min_comment_lines", &Smells::min_comment_lines},
    {"max_comment_ratio_percent", &Smells::max_comment_ratio_percent},
    {"cyclomatic_complexity", &Smells::cyclomatic_complexity},
    {"long_function", &Smells::long_function},
    {"large_class", &Smells::large_class},
    {"long_parameter_list", &Smells::long_parameter_list},
    {"too_many_returns", &Smells::too_many_returns},
    {"split_variable", &Smells::split_variable},
    {"split_variable_min_assigns", &Smells::split_variable_min_assigns},
    {"loose_typing", &Smells::loose_typing},
    {"loose_typing_strictness", &Smells::loose_typing_strictness},
    {"magic_string_default", &Smells::magic_string_default},
    {"max_bool_params", &Smells::max_bool_params},
    {"tuple_packing", &Smells::tuple_packing},
    {"max_tuple_return", &Smells::max_tuple_return},
    {"param_mutation", &Smells::param_mutation},
    {"param_attr_mutation", &Smells::param_attr_mutation},
    {"param_reassignment", &Smells::param_reassignment},
    {"implicit_schema_min_keys", &Smells::implicit_schema_min_keys},
    {"literal_membership", &Smells::literal_membership},
    {"max_nested_function_lines", &Smells::max_nested_function_lines},
}};

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

using config_toml::string_array;

Status read_field(const SmellsField& field, const toml::node& value, Smells& smells) {
  using namespace config_toml;
  const std::string path(field.key);
  return std::visit(
      Overloaded{
          [&](bool Smells::*member) -> Status {
            auto read = read_bool(value, path);
            if (!read) return std::move(read).error();
            smells.*member = *read;
            return {};
          },
          [&](std::uint64_t Smells::*member) -> Status {
            auto read = read_u64(value, path);
            if (!read) return std::move(read).error();
            smells.*member = *read;
            return {};
          },
          [&](std::vector<std::string> Smells::*member) -> Status {
            auto read = read_string_list(value, path);
            if (!read) return std::move(read).error();
            smells.*member = std::move(*read);
            return {};
          },
          [&](std::vector<SmellKind> Smells::*member) -> Status {
            const toml::array* array = value.as_array();
            if (array == nullptr) return invalid_type(path, "an array of smell kind names", value);
            std::vector<SmellKind> kinds;
            kinds.reserve(array->size());
            for (std::size_t i = 0; i < array->size(); ++i) {
              auto kind = read_smell_kind(*array->get(i), element_path(path, i));
              if (!kind) return std::move(kind).error();
              kinds.push_back(*kind);
            }
            smells.*member = std::move(kinds);
            return {};
          },
          [](SmellActionMap Smells::*) -> Status { return {}; },
          [&](Strictness Smells::*member) -> Status {
            const auto* text = value.as_string();
            if (text == nullptr) return invalid_type(path, "a strictness name", value);
            auto strictness = strictness_from_name(text->get());
            if (!strictness) return at_path(path, unknown_variant_message(text->get(), kStrictnessNames));
            smells.*member = *strictness;
            return {};
          },
      },
      field.member);
}

}  // namespace

std::string_view strictness_name(Strictness strictness) {
  return kStrictnessNames[static_cast<std::size_t>(strictness)];
}

std::optional<Strictness> strictness_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kStrictnessNames.size(); ++i) {
    if (kStrictnessNames[i] == name) return static_cast<Strictness>(i);
  }
  return std::nullopt;
}

void SmellActionMap::set(SmellKind kind, ActionLevel level) {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), kind,
                             [](const Entry& entry, SmellKind wanted) { return entry.first < wanted; });
  if (at != entries_.end() && at->first == kind) {
    at->second = level;
  } else {
    entries_.insert(at, {kind, level});
  }
}

std::optional<ActionLevel> SmellActionMap::find(SmellKind kind) const {
  auto at = std::lower_bound(entries_.begin(), entries_.end(), kind,
                             [](const Entry& entry, SmellKind wanted) { return entry.first < wanted; });
  if (at != entries_.end() && at->first == kind) return at->second;
  return std::nullopt;
}

bool Smells::is_disabled(SmellKind kind) const {
  return std::find(disabled.begin(), disabled.end(), kind) != disabled.end();
}

void Smells::hash(ConfigHasher& hasher) const {
  for (const SmellsField& field : kSmellsFields) {
    std::visit(Overloaded{
                   [&](bool Smells::*member) { hasher.add_bool(this->*member); },
                   [&](std::uint64_t Smells::*member) { hasher.add(this->*member); },
                   [&](std::vector<std::string> Smells::*member) { hasher.add_text_list(this->*member); },
                   [&](std::vector<SmellKind> Smells::*member) { hasher.add_smell_kinds(this->*member); },
                   [&](Strictness Smells::*member) { hasher.add(static_cast<std::uint64_t>(this->*member)); },
                   [&](SmellActionMap Smells::*member) { hasher.add_smell_actions(this->*member); },
               },
               field.member);
  }
}

Smells default_smells_for_language(Language language) {
  Smells smells;
  if (language == Language::JavaScript || language == Language::TypeScript) {
    smells.large_class = true;
    smells.disabled.push_back(SmellKind::high_cognitive_complexity);
    smells.disabled.push_back(SmellKind::deep_nesting);
  }
  return smells;
}

const Smells& ResolvedSmells::for_language(Language language) const {
  switch (language) {
    case Language::Python:
      return python;
    case Language::JavaScript:
      return javascript;
    case Language::TypeScript:
      return typescript;
    case Language::Rust:
      return rust;
  }
  return python;
}

Smells& ResolvedSmells::for_language(Language language) {
  return const_cast<Smells&>(std::as_const(*this).for_language(language));
}

ResolvedSmells default_resolved_smells() {
  Expected<ResolvedSmells> resolved = resolve_smells(SmellsRaw{});
  if (!resolved) {
    platform::write_stderr(fmt::format("built-in smell defaults are invalid: {}\n", resolved.error().chain()));
    std::abort();
  }
  return std::move(resolved).value();
}

toml::table serialize_smells(const Smells& smells) {
  toml::table table;
  for (const SmellsField& field : kSmellsFields) {
    std::visit(Overloaded{
                   [&](bool Smells::*member) { table.insert(field.key, smells.*member); },
                   [&](std::uint64_t Smells::*member) {
                     // Every built-in and readable limit fits: reading rejects what TOML cannot hold.
                     table.insert(field.key, static_cast<std::int64_t>(smells.*member));
                   },
                   [&](std::vector<std::string> Smells::*member) {
                     table.insert(field.key, string_array(smells.*member));
                   },
                   [&](std::vector<SmellKind> Smells::*member) {
                     toml::array names;
                     for (SmellKind kind : smells.*member) names.push_back(std::string(smell_kind_name(kind)));
                     table.insert(field.key, std::move(names));
                   },
                   [&](Strictness Smells::*member) {
                     table.insert(field.key, std::string(strictness_name(smells.*member)));
                   },
                   [](SmellActionMap Smells::*) {},
               },
               field.member);
  }
  return table;
}

Expected<Smells> deserialize_smells(const toml::table& table) {
  Smells smells;
  for (const SmellsField& field : kSmellsFields) {
    const toml::node* value = table.get(field.key);
    if (value == nullptr) continue;
    if (Status status = read_field(field, *value, smells); !status) return std::move(status).error();
  }
  return smells;
}

}  // namespace ravlet
