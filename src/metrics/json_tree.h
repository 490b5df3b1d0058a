#pragma once
// A JSON reader that keeps every member of an object in document order, repeats included, so
// record readers can reject a repeated field instead of silently keeping the last one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravlet::metrics {

struct JsonNode {
  enum class Kind : std::uint8_t { null, boolean, unsigned_integer, negative_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  double number = 0;  // every number, as a double
  std::string text;
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;

  bool is_object() const { return kind == Kind::object; }
  bool is_string() const { return kind == Kind::string; }
};

// The value of `text`, with only whitespace allowed around it; nothing when it is not JSON or
// nests deeper than `kMaxJsonNesting` (util/json_nesting.h).
std::optional<JsonNode> parse_json_tree(std::string_view text);

// Field matching for records: each field at most once, unknown keys skipped.
class FieldReader {
 public:
  explicit FieldReader(const JsonNode& object) : object_(object) {}
  // The single member named `key`; nothing when absent. `repeated` is set when it occurs twice.
  const JsonNode* find(std::string_view key);
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }

  std::optional<std::uint64_t> required_unsigned(std::string_view key);
  std::optional<std::string> required_string(std::string_view key);
  // Absent or null give nothing; a wrong type fails the reader.
  std::optional<std::string> optional_string(std::string_view key);
  std::optional<std::uint64_t> optional_unsigned(std::string_view key);

 private:
  const JsonNode& object_;
  bool failed_ = false;
};

}  // namespace ravlet::metrics
