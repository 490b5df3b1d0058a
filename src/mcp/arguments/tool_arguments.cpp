/*
 * Reads the JSON arguments of an agent tool call against an ArgumentsDescription, and builds the
 * input schema from that same description. read_argument_values first refuses a NUL in any string
 * given for a path argument. It then reads either strictly, by name or by array position, where
 * the first wrong type fails the call, or leniently, by name only, where just required arguments
 * can fail. Failure texts are composed by found_text and invalid_type, naming the value that
 * arrived and the one wanted.
 */
#include "mcp/arguments/tool_arguments.h"

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

constexpr std::string_view kUnsignedWanted = "usize";
constexpr std::string_view kStringWanted = "a string";
constexpr std::string_view kBooleanWanted = "a boolean";
constexpr std::string_view kHookValueWanted = "a value the hook filled in";

// The shortest decimal that reads back as `value`, never in exponent form, ".0" on whole numbers.
std::string float_text(double value) {
  // NaN and the infinities have no digits to expand, so they get fixed spellings.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // fmt's default form is the shortest text that reads back as the value, but it may use exponent
  // form.
  std::string shortest = fmt::format("{}", value);
  std::size_t exponent_at = shortest.find('e');
  if (exponent_at != std::string::npos) {
    std::string mantissa = shortest.substr(0, exponent_at);
    int exponent = std::stoi(shortest.substr(exponent_at + 1));
    bool negative = !mantissa.empty() && mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    int point = 0;
    for (char c : mantissa) {
      if (c == '.') {
        point = static_cast<int>(digits.size());
        continue;
      }
      digits += c;
    }
    // A mantissa without "." has its decimal point after all of its digits.
    if (mantissa.find('.') == std::string::npos) point = static_cast<int>(digits.size());
    point += exponent;
    std::string expanded;
    // Example: "1.5e-07" gives digits "15" and point 1 - 7 = -6, so the result is "0." plus six
    // zeros plus "15", which is "0.00000015".
    if (point <= 0) {
      expanded = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
      expanded = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
      expanded = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    shortest = (negative ? "-" : "") + expanded;
  }
  // A whole value such as 3 becomes "3.0", so the message still shows that a float arrived.
  if (shortest.find('.') == std::string::npos) shortest += ".0";
  return shortest;
}

std::string found_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    // Unsigned integers have their own case, so values above the int64 maximum print correctly.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string: return "string " + quote_text_literal(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    // Objects, and any other kind that reaches the default case, are reported as "map".
    default: return "map";
  }
}

std::string invalid_type(const Json& value, std::string_view wanted) {
  return fmt::format("invalid type: {}, expected {}", found_text(value), wanted);
}

RpcError invalid_arguments(std::string_view why) {
  return RpcError{kInvalidParams, fmt::format("invalid arguments: {}", why)};
}

const Json* member_named(const Json& arguments, std::string_view name) {
  if (!arguments.is_object()) return nullptr;
  auto member = arguments.find(name);
  return member == arguments.end() ? nullptr : &*member;
}

// The value the reading takes for the argument at `index`: by name, or by position when it reads arrays.
const Json* given_value(const ArgumentsDescription& description, const Json& arguments, std::size_t index) {
  // Position counts only in a strict reading; a lenient reading of an array finds no member, so it
  // finds no argument at all.
  if (arguments.is_array() && description.reading == ArgumentReading::strict) {
    return index < arguments.size() ? &arguments[index] : nullptr;
  }
  return member_named(arguments, description.specs[index].name);
}

std::optional<RpcError> refuse_nul_in_paths(const ArgumentsDescription& description, const Json& arguments) {
  for (std::size_t index = 0; index < description.specs.size(); ++index) {
    const ArgumentSpec& spec = description.specs[index];
    if (!spec.names_path) continue;
    const Json* value = given_value(description, arguments, index);
    // A value that is not a string is left for its reader to report as a type error.
    if (value == nullptr || !value->is_string()) continue;
    if (value->get_ref<const std::string&>().find('\0') == std::string::npos) continue;
    return invalid_arguments(fmt::format("`{}` contains a NUL character", spec.name));
  }
  return std::nullopt;
}

std::optional<RpcError> read_strictly(const ArgumentsDescription& description, const Json& arguments,
                                      const ArgumentValueReader& read) {
  const std::vector<ArgumentSpec>& specs = description.specs;
  if (arguments.is_object()) {
    // A generic object holds its members in ascending key order, so the smallest wrong key is reported.
    for (auto member = arguments.begin(); member != arguments.end(); ++member) {
      // Keys that name no argument are ignored, and an argument that is never given is never read,
      // so the record keeps its initial value.
      for (std::size_t index = 0; index < specs.size(); ++index) {
        if (member.key() != specs[index].name) continue;
        if (ArgumentFailure failure = read(index, member.value())) return invalid_arguments(*failure);
      }
    }
    return std::nullopt;
  }
  if (arguments.is_array()) {
    // Too many elements fail the call; too few leave the trailing arguments at their initial
    // values.
    if (arguments.size() > specs.size()) {
      return invalid_arguments(fmt::format("invalid length {}, expected fewer elements in array", arguments.size()));
    }
    for (std::size_t index = 0; index < arguments.size(); ++index) {
      if (ArgumentFailure failure = read(index, arguments[index])) return invalid_arguments(*failure);
    }
    return std::nullopt;
  }
  // Example: arguments given as 5 fail with "invalid arguments: invalid type: integer `5`,
  // expected struct " followed by the record name.
  return invalid_arguments(invalid_type(arguments, fmt::format("struct {}", description.record_name)));
}

std::optional<RpcError> read_leniently(const ArgumentsDescription& description, const Json& arguments,
                                       const ArgumentValueReader& read) {
  for (std::size_t index = 0; index < description.specs.size(); ++index) {
    const ArgumentSpec& spec = description.specs[index];
    const Json* value = member_named(arguments, spec.name);
    // A value that is missing or fails to read leaves the argument unset; an optional argument is
    // then passed over silently.
    if (value != nullptr && !read(index, *value)) continue;
    // The first required argument in description order decides the error. Arguments that are not
    // an object make every required argument count as missing.
    if (spec.required) return RpcError{kInvalidParams, fmt::format("missing '{}' argument", spec.name)};
  }
  return std::nullopt;
}

std::string_view schema_type(ArgumentType type) {
  switch (type) {
    case ArgumentType::text:
    case ArgumentType::hook_value: return "string";
    case ArgumentType::count: return "integer";
    case ArgumentType::flag: return "boolean";
    // An untyped argument maps to empty, so input_schema writes no "type" for it.
    case ArgumentType::untyped: break;
  }
  return "";
}

}  // namespace

ArgumentFailure ArgumentValue<std::string>::read(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, kStringWanted);
  out = value.get<std::string>();
  return std::nullopt;
}

ArgumentFailure ArgumentValue<std::uint64_t>::read(const Json& value, std::uint64_t& out) {
  // Unsigned is tested first, so values above the int64 maximum are accepted as they are.
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    std::int64_t signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) {
      out = static_cast<std::uint64_t>(signed_value);
      return std::nullopt;
    }
    // Example: -3 fails with "invalid value: integer `-3`, expected usize".
    return fmt::format("invalid value: integer `{}`, expected {}", signed_value, kUnsignedWanted);
  }
  // Floats fail here, even whole ones: 3.0 reports "floating point `3.0`".
  return invalid_type(value, kUnsignedWanted);
}

ArgumentFailure ArgumentValue<bool>::read(const Json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, kBooleanWanted);
  out = value.get<bool>();
  return std::nullopt;
}

bool is_json_null(const Json& value) { return value.is_null(); }

ArgumentFailure read_hook_value(const Json& value, std::optional<std::string>& out) {
  if (!value.is_string()) return invalid_type(value, kStringWanted);
  const std::string& text = value.get_ref<const std::string&>();
  // The hook passes "${session_id}" and the like; left unsubstituted, they name nothing.
  if (text.empty() || text.starts_with("${")) return invalid_type(value, kHookValueWanted);
  out = text;
  return std::nullopt;
}

void write_default_value(Json& out, bool value) { out = value; }

Json input_schema(const ArgumentsDescription& description) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const ArgumentSpec& spec : description.specs) {
    // An unlisted argument is still read, but it appears in neither "properties" nor "required",
    // even when it is required.
    if (spec.description.empty()) continue;
    Json property = Json::object();
    if (std::string_view type = schema_type(spec.type); !type.empty()) property["type"] = type;
    property["description"] = spec.description;
    // Only flags declared with shows_default have a writer, which fills in the record's initial
    // value.
    if (spec.write_default != nullptr) spec.write_default(property["default"]);
    properties[std::string(spec.name)] = std::move(property);
    if (spec.required) required.push_back(spec.name);
  }
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

std::optional<RpcError> read_argument_values(const ArgumentsDescription& description, const Json& arguments,
                                             const ArgumentValueReader& read) {
  // The NUL check runs before any reading, so it wins over type errors in either reading.
  if (std::optional<RpcError> refused = refuse_nul_in_paths(description, arguments)) return refused;
  return description.reading == ArgumentReading::strict ? read_strictly(description, arguments, read)
                                                        : read_leniently(description, arguments, read);
}

}  // namespace ravlet::mcp
