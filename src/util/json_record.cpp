#include "util/json_record.h"

#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

#include "util/json_read.h"

namespace ravlet::json_record {

bool is_object(const Node& node) { return node.is_object(); }
bool is_null(const Node& node) { return node.is_null(); }

namespace {

// Every member in document order, a repeated key included.
const Node::object_t::Container& members(const Node& object) { return object.get_ref<const Node::object_t&>(); }

}  // namespace

std::size_t member_count(const Node& object) { return members(object).size(); }
std::string_view member_key(const Node& object, std::size_t index) { return members(object)[index].first; }
const Node& member_value(const Node& object, std::size_t index) { return members(object)[index].second; }

std::optional<std::size_t> element_count(const Node& node) {
  if (!node.is_array()) return std::nullopt;
  return node.size();
}

const Node& element(const Node& array, std::size_t index) { return array[index]; }

Error wrong_type() { return Error("a value of the wrong JSON type"); }
Error repeated_field(std::string_view key) { return Error::format("repeated field `{}`", key); }
Error missing_field(std::string_view key) { return Error::format("missing field `{}`", key); }
Error unknown_tag(std::string_view tag) { return Error::format("unknown tag `{}`", tag); }

Status Codec<std::uint64_t>::read(const Node& node, std::uint64_t& out) {
  // The parser gives every integer without a minus sign that fits this type; others are signed or fractions.
  if (!node.is_number_unsigned()) return wrong_type();
  out = node.get<std::uint64_t>();
  return {};
}

Status Codec<std::string>::read(const Node& node, std::string& out) {
  if (!node.is_string()) return wrong_type();
  out = node.get_ref<const std::string&>();
  return {};
}

Status Codec<bool>::read(const Node& node, bool& out) {
  if (!node.is_boolean()) return wrong_type();
  out = node.get<bool>();
  return {};
}

Status Codec<float>::read(const Node& node, float& out) {
  if (!node.is_number()) return wrong_type();
  const double number = node.get<double>();
  // Rounds to nearest like any narrowing: only what lies at or past half a step above the largest float
  // becomes infinite, so the written form of the largest float reads back as itself.
  const double magnitude = std::fabs(number);
  const double largest = static_cast<double>(FLT_MAX);
  const double overflow_at = largest + std::ldexp(1.0, FLT_MAX_EXP - FLT_MANT_DIG - 1);
  if (magnitude >= overflow_at) {
    out = number < 0 ? -INFINITY : INFINITY;
  } else if (magnitude > largest) {
    out = number < 0 ? -FLT_MAX : FLT_MAX;
  } else {
    out = static_cast<float>(number);
  }
  return {};
}

Expected<std::string_view> read_tag(const Node& object, std::string_view tag_key) {
  if (!object.is_object()) return wrong_type();
  const Node* tag = nullptr;
  for (const auto& [key, value] : members(object)) {
    if (key != tag_key) continue;
    if (tag != nullptr) return repeated_field(tag_key);
    tag = &value;
  }
  if (tag == nullptr) return missing_field(tag_key);
  if (!tag->is_string()) return wrong_type();
  return std::string_view(tag->get_ref<const std::string&>());
}

nlohmann::json generic_value_of_text(std::string_view compact_text) {
  Expected<nlohmann::json> value = read_json(compact_text);
  // Written a moment ago as valid UTF-8, in a record no deeper than its table.
  assert(value);
  return value ? std::move(*value) : nlohmann::json();
}

}  // namespace ravlet::json_record
