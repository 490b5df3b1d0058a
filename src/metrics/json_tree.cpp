/*
 * Builds a JsonNode tree from nlohmann's SAX callbacks and reads typed fields out of an object
 * node. Each opened container is pushed on a stack and each member key on a key stack; a finished
 * value joins the container on top, or becomes the result when none is open. parse_json_tree
 * rejects deep nesting first and turns a failed parse or an exception into nothing. FieldReader
 * marks itself failed on a duplicate key or a field of the wrong kind.
 */
#include "metrics/json_tree.h"

#include <nlohmann/json.hpp>

#include "util/json_nesting.h"

namespace ravlet::metrics {
namespace {

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Set only when the outermost value is finished; empty while any container is still open.
  std::optional<JsonNode> result;

  bool null() override { return put(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::boolean;
    node.boolean = value;
    return put(std::move(node));
  }
  bool number_integer(number_integer_t value) override {
    // The parser reports a plain integer here only when it carries a minus sign.
    JsonNode node;
    node.kind = JsonNode::Kind::negative_integer;
    node.number = static_cast<double>(value);
    return put(std::move(node));
  }
  // Non-negative integers land here, keeping the exact 64-bit value beside its double
  // approximation.
  bool number_unsigned(number_unsigned_t value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::unsigned_integer;
    node.unsigned_value = value;
    node.number = static_cast<double>(value);
    return put(std::move(node));
  }
  bool number_float(number_float_t value, const string_t&) override {
    JsonNode node;
    node.kind = JsonNode::Kind::floating;
    node.number = value;
    return put(std::move(node));
  }
  bool string(string_t& value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::string;
    node.text = std::move(value);
    return put(std::move(node));
  }
  // Binary values cannot come from JSON text; returning false stops the parse.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    JsonNode node;
    node.kind = JsonNode::Kind::object;
    stack_.push_back(std::move(node));
    return true;
  }
  // The key waits on its stack until its value arrives in put, which pairs it with that value and
  // pops it.
  bool key(string_t& value) override {
    keys_.push_back(std::move(value));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    JsonNode node;
    node.kind = JsonNode::Kind::array;
    stack_.push_back(std::move(node));
    return true;
  }
  bool end_array() override { return close(); }
  // Returning false makes sax_parse report failure rather than throw.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Reached only at a container's end, so the stack holds at least that container.
  bool close() {
    JsonNode done = std::move(stack_.back());
    stack_.pop_back();
    return put(std::move(done));
  }
  bool put(JsonNode node) {
    if (stack_.empty()) {
      result = std::move(node);
      return true;
    }
    JsonNode& parent = stack_.back();
    if (parent.kind == JsonNode::Kind::object) {
      // Members keep file order and any duplicates; find is what rejects duplicates.
      parent.members.emplace_back(std::move(keys_.back()), std::move(node));
      keys_.pop_back();
    } else {
      parent.items.push_back(std::move(node));
    }
    return true;
  }

  std::vector<JsonNode> stack_;
  std::vector<std::string> keys_;
};

}  // namespace

std::optional<JsonNode> parse_json_tree(std::string_view text) {
  // A tree frees itself one level per stack frame: a file nested too deep counts as damaged.
  if (json_nested_too_deep(text)) return std::nullopt;
  TreeBuilder builder;
  bool ok = false;
  try {
    // The final true makes the parse fail when anything but whitespace follows the value.
    ok = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok || !builder.result) return std::nullopt;
  return std::move(builder.result);
}

// The single member named key: a second match marks the reader failed and yields null, while a
// missing key yields null without failing.
const JsonNode* FieldReader::find(std::string_view key) {
  const JsonNode* found = nullptr;
  for (const auto& [name, value] : object_.members) {
    if (name != key) continue;
    if (found != nullptr) {
      failed_ = true;
      return nullptr;
    }
    found = &value;
  }
  return found;
}

// Only a non-negative integer is accepted; a float or a negative number fails the reader.
std::optional<std::uint64_t> FieldReader::required_unsigned(std::string_view key) {
  const JsonNode* node = find(key);
  if (node == nullptr || node->kind != JsonNode::Kind::unsigned_integer) {
    failed_ = true;
    return std::nullopt;
  }
  return node->unsigned_value;
}

std::optional<std::string> FieldReader::required_string(std::string_view key) {
  const JsonNode* node = find(key);
  if (node == nullptr || !node->is_string()) {
    failed_ = true;
    return std::nullopt;
  }
  return node->text;
}

// An absent or null field is simply empty; only a present value that is not a string fails.
std::optional<std::string> FieldReader::optional_string(std::string_view key) {
  const JsonNode* node = find(key);
  if (node == nullptr || node->kind == JsonNode::Kind::null) return std::nullopt;
  if (!node->is_string()) {
    failed_ = true;
    return std::nullopt;
  }
  return node->text;
}

std::optional<std::uint64_t> FieldReader::optional_unsigned(std::string_view key) {
  const JsonNode* node = find(key);
  if (node == nullptr || node->kind == JsonNode::Kind::null) return std::nullopt;
  if (node->kind != JsonNode::Kind::unsigned_integer) {
    failed_ = true;
    return std::nullopt;
  }
  return node->unsigned_value;
}

}  // namespace ravlet::metrics
