#pragma once
// An agent tool's arguments, described once beside the record they are read into: each
// argument's name, JSON type, the line the agent reads about it and whether it is required or
// names a path. The input schema of `tools/list`, the reading of a call into the typed record and
// the refusal of a NUL in a path all come from that one description.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "mcp/rpc/rpc.h"
#include "util/member_pointer.h"

namespace ravlet::mcp {

enum class ArgumentType : std::uint8_t {
  text,        // a string
  count,       // an integer from 0 to 2^64 - 1
  flag,        // a boolean
  hook_value,  // a string a hook fills in; empty or left as "${...}" it is no value
  untyped,     // listed for the agent, never read
};

// How a tool reads the arguments of a call; agents see the exact messages of each way.
enum class ArgumentReading : std::uint8_t {
  // By name, or from an array by position. Every argument given must have its type, and the
  // first that has not (members in key order) fails the call with "invalid arguments: " and why;
  // a missing argument keeps the record's initial value, required or not.
  strict,
  // By name only. A required argument that is missing or of another type fails the call with
  // "missing '{name}' argument"; an optional one of another type counts as not given.
  lenient,
};

struct ArgumentSpec {
  std::string_view name;
  ArgumentType type = ArgumentType::text;
  // What the agent reads; empty for an argument read but not listed in the schema.
  std::string_view description;
  bool required = false;
  // Refused with a NUL in it: the system would see the path only up to the NUL, while our own
  // joins keep the rest, so a folder could be walked below itself without end.
  bool names_path = false;
  // Writes the record's initial value for a schema that shows it as the default; null otherwise.
  void (*write_default)(Json& out) = nullptr;
};

struct ArgumentTraits {
  bool required = false;
  bool names_path = false;
  bool shows_default = false;  // flags only: the schema's default is the record's initial value
};

// The failure of one value, worded for "invalid arguments: {}"; nothing when it was read.
using ArgumentFailure = std::optional<std::string>;

// How a record member of type `Value` is read from a JSON value.
template <typename Value>
struct ArgumentValue;

template <>
struct ArgumentValue<std::string> {
  static constexpr ArgumentType type = ArgumentType::text;
  static ArgumentFailure read(const Json& value, std::string& out);
};

template <>
struct ArgumentValue<std::uint64_t> {
  static constexpr ArgumentType type = ArgumentType::count;
  static ArgumentFailure read(const Json& value, std::uint64_t& out);
};

template <>
struct ArgumentValue<bool> {
  static constexpr ArgumentType type = ArgumentType::flag;
  static ArgumentFailure read(const Json& value, bool& out);
};

bool is_json_null(const Json& value);

// Null reads as no value.
template <typename Inner>
struct ArgumentValue<std::optional<Inner>> {
  static constexpr ArgumentType type = ArgumentValue<Inner>::type;
  static ArgumentFailure read(const Json& value, std::optional<Inner>& out) {
    if (is_json_null(value)) {
      out.reset();
      return std::nullopt;
    }
    Inner inner{};
    if (ArgumentFailure failure = ArgumentValue<Inner>::read(value, inner)) return failure;
    out = std::move(inner);
    return std::nullopt;
  }
};

ArgumentFailure read_hook_value(const Json& value, std::optional<std::string>& out);
void write_default_value(Json& out, bool value);

template <typename Record>
struct Argument {
  ArgumentSpec spec;
  ArgumentFailure (*read)(const Json& value, Record& record) = nullptr;  // null: never read
};

template <auto Member>
Argument<RecordOf<Member>> argument(std::string_view name, std::string_view description, ArgumentTraits traits = {}) {
  using Record = RecordOf<Member>;
  using Value = ValueOf<Member>;
  ArgumentSpec spec{name, ArgumentValue<Value>::type, description, traits.required, traits.names_path};
  if constexpr (std::is_same_v<Value, bool>) {
    if (traits.shows_default) spec.write_default = [](Json& out) { write_default_value(out, Record{}.*Member); };
  } else {
    assert(!traits.shows_default && "only a flag shows its default");
  }
  return {spec, [](const Json& value, Record& record) { return ArgumentValue<Value>::read(value, record.*Member); }};
}

// Read, but not offered to the agent.
template <auto Member>
Argument<RecordOf<Member>> unlisted_argument(std::string_view name, ArgumentTraits traits = {}) {
  return argument<Member>(name, "", traits);
}

// A value that a hook passes in place of the agent, listed with the line that tells what to pass.
template <auto Member>
Argument<RecordOf<Member>> hook_argument(std::string_view name, std::string_view description,
                                         ArgumentTraits traits = {}) {
  using Record = RecordOf<Member>;
  return {{name, ArgumentType::hook_value, description, traits.required, traits.names_path},
          [](const Json& value, Record& record) { return read_hook_value(value, record.*Member); }};
}

// Listed without a type for the agent to pass through; the tool does not read it.
template <typename Record>
Argument<Record> unread_argument(std::string_view name, std::string_view description) {
  return {{name, ArgumentType::untyped, description}};
}

// What the schema, the reading and the checks need of a tool's arguments, whatever its record.
struct ArgumentsDescription {
  ArgumentReading reading = ArgumentReading::lenient;
  // Named by a strict reading when the arguments are neither an object nor an array.
  std::string_view record_name;
  std::vector<ArgumentSpec> specs;  // in positional order
};

template <typename Record>
struct ToolArguments : ArgumentsDescription {
  std::vector<ArgumentFailure (*)(const Json& value, Record& record)> readers;  // one per described argument

  // Read leniently.
  ToolArguments(std::initializer_list<Argument<Record>> arguments)
      : ToolArguments(ArgumentReading::lenient, "", arguments) {}

  ToolArguments(ArgumentReading reading_, std::string_view record_name_,
                std::initializer_list<Argument<Record>> arguments) {
    reading = reading_;
    record_name = record_name_;
    for (const Argument<Record>& described : arguments) {
      specs.push_back(described.spec);
      readers.push_back(described.read);
    }
  }
};

// {"type":"object","properties":{...},"required":[...]}: the listed arguments, the required ones
// in the order of the description; no "required" when none is.
Json input_schema(const ArgumentsDescription& description);

// Hands `read` each argument given, by its index in the description, once no path the reading
// takes holds a NUL; the call's error is the first failure, worded as the reading words it.
using ArgumentValueReader = std::function<ArgumentFailure(std::size_t index, const Json& value)>;
std::optional<RpcError> read_argument_values(const ArgumentsDescription& description, const Json& arguments,
                                             const ArgumentValueReader& read);

// The call's arguments as the tool's record, or the error the call answers with.
template <typename Record>
std::variant<Record, RpcError> read_tool_arguments(const ToolArguments<Record>& description, const Json& arguments) {
  Record record{};
  std::optional<RpcError> refused =
      read_argument_values(description, arguments, [&](std::size_t index, const Json& value) -> ArgumentFailure {
        if (description.readers[index] == nullptr) return std::nullopt;
        return description.readers[index](value, record);
      });
  if (refused) return std::move(*refused);
  return record;
}

}  // namespace ravlet::mcp
