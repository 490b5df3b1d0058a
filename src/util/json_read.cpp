#include "util/json_read.h"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ravlet {
namespace {

constexpr std::size_t kStop = std::string_view::npos;

// Hands `visit` the position of each character outside strings; `visit` returns the last
// position it has read, or kStop to end the walk.
template <class Visit>
void walk_outside_strings(std::string_view text, Visit visit) {
  bool in_string = false;
  bool escaped = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    at = visit(at);
    if (at == kStop) return;
  }
}

bool nested_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool too_deep = false;
  walk_outside_strings(text, [&](std::size_t at) {
    const char c = text[at];
    if (c == '[' || c == '{') {
      if (++depth >= kMaxJsonNesting) {
        too_deep = true;
        return kStop;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
    return at;
  });
  return too_deep;
}

// The text of every number, in document order. Outside strings, valid JSON holds only brackets,
// separators, white space, the three words and numbers, and only a number starts with '-' or a
// digit and runs on through these characters.
std::vector<std::string_view> number_texts(std::string_view text) {
  std::vector<std::string_view> numbers;
  walk_outside_strings(text, [&](std::size_t at) {
    const char c = text[at];
    if (c != '-' && (c < '0' || c > '9')) return at;
    const std::size_t end = text.find_first_not_of("0123456789+-.eE", at);
    numbers.push_back(text.substr(at, end - at));
    return (end == std::string_view::npos ? text.size() : end) - 1;
  });
  return numbers;
}

// The parser's message without the exception id it puts first ("[json.exception.parse_error.101] "),
// which tells a user nothing.
std::string parser_message(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const std::size_t end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// Builds the value from the parser's events. With `kKeepRepeats` an object keeps every member in
// document order, a repeated key included; otherwise a later member replaces an earlier one.
//
// The members of an open object or array wait in a frame of their own and become the value when
// it closes: an object's members, keyed by constant strings, would otherwise be copied whole each
// time their vector grows.
//
// Both kinds of value are built from the events of one parser (the generic value's), which has
// the same scalar types as the other: the parser is compiled once.
template <typename Json, bool kKeepRepeats>
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  using Events = nlohmann::json_sax<nlohmann::json>;
  using typename Events::number_integer_t;
  using typename Events::number_unsigned_t;
  using typename Events::number_float_t;
  using typename Events::string_t;
  using typename Events::binary_t;

  // With `number_texts`, the text of each number in document order, numbers are kept as written.
  explicit TreeBuilder(const std::vector<std::string_view>* number_texts = nullptr) : number_texts_(number_texts) {}

  Json root;
  std::string failure;

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool value) override { return put(Json(value)); }
  bool number_integer(number_integer_t value) override { return put_number(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put_number(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put_number(Json(value)); }
  bool string(string_t& value) override { return put(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& value) override {
    frames_.back().keys.push_back(std::move(value));
    return true;
  }
  bool end_object() override {
    Frame frame = take_frame();
    Json object = Json::object();
    auto& members = object.template get_ref<typename Json::object_t&>();
    if constexpr (kKeepRepeats) {
      auto& in_order = static_cast<typename Json::object_t::Container&>(members);
      in_order.reserve(frame.values.size());
      for (std::size_t at = 0; at < frame.values.size(); ++at) {
        in_order.emplace_back(std::move(frame.keys[at]), std::move(frame.values[at]));
      }
    } else {
      for (std::size_t at = 0; at < frame.values.size(); ++at) {
        members[std::move(frame.keys[at])] = std::move(frame.values[at]);
      }
    }
    return put(std::move(object));
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override {
    Frame frame = take_frame();
    Json array = Json::array();
    array.template get_ref<typename Json::array_t&>() = std::move(frame.values);
    return put(std::move(array));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    failure = parser_message(error.what());
    return false;
  }

 private:
  // The members or elements of one open object or array; an object's keys pair with its values.
  struct Frame {
    std::vector<string_t> keys;
    typename Json::array_t values;
  };

  bool open() {
    frames_.emplace_back();
    return true;
  }
  Frame take_frame() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    return frame;
  }
  bool put_number(Json value) {
    if (number_texts_ == nullptr || next_number_ >= number_texts_->size()) return put(std::move(value));
    const std::string_view text = (*number_texts_)[next_number_++];
    return put(Json::binary(typename Json::binary_t::container_type(text.begin(), text.end()), kNumberTextSubtype));
  }
  bool put(Json value) {
    if (frames_.empty()) {
      root = std::move(value);
    } else {
      frames_.back().values.push_back(std::move(value));
    }
    return true;
  }

  std::vector<Frame> frames_;
  const std::vector<std::string_view>* number_texts_;
  std::size_t next_number_ = 0;
};

template <typename Json, bool kKeepRepeats>
Expected<Json> parse_tree(JsonText text, const std::vector<std::string_view>* number_texts = nullptr) {
  TreeBuilder<Json, kKeepRepeats> builder(number_texts);
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text.text(), &builder, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception& failure) {
    return Error(parser_message(failure.what()));
  }
  if (!parsed) return Error(std::move(builder.failure));
  return std::move(builder.root);
}

template <typename Json>
Expected<Json> checked_then_parsed(std::string_view text, Expected<Json> (*parse)(JsonText)) {
  Expected<JsonText> checked = JsonText::check(text);
  if (!checked) return std::move(checked).error();
  return parse(*checked);
}

}  // namespace

Expected<JsonText> JsonText::check(std::string_view text) {
  if (nested_too_deep(text)) return Error::format("JSON nested {} or more levels deep", kMaxJsonNesting);
  return JsonText(text);
}

Expected<nlohmann::json> parse_json(JsonText text) { return parse_tree<nlohmann::json, false>(text); }

Expected<nlohmann::json> parse_json_keeping_number_text(JsonText text) {
  const std::vector<std::string_view> numbers = number_texts(text.text());
  return parse_tree<nlohmann::json, false>(text, &numbers);
}

bool is_number_text(const nlohmann::json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kNumberTextSubtype;
}

Expected<nlohmann::ordered_json> parse_json_in_order(JsonText text) {
  return parse_tree<nlohmann::ordered_json, true>(text);
}

Expected<nlohmann::json> read_json(std::string_view text) { return checked_then_parsed(text, &parse_json); }

Expected<nlohmann::ordered_json> read_json_in_order(std::string_view text) {
  return checked_then_parsed(text, &parse_json_in_order);
}

}  // namespace ravlet
