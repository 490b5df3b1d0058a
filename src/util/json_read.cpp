#include "util/json_read.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json_write.h"

namespace ravlet {
namespace {

// The characters outside strings, one after another, from where the walk last stopped.
class OutsideStrings {
 public:
  static constexpr std::size_t kEnd = std::string_view::npos;

  explicit OutsideStrings(std::string_view text) : text_(text) {}

  // The position of the next character outside strings, or kEnd.
  std::size_t next() {
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
        }
        continue;
      }
      if (c == '"') {
        in_string_ = true;
        continue;
      }
      return at_ - 1;
    }
    return kEnd;
  }

  // Goes on from `at`, a position outside strings.
  void skip_to(std::size_t at) { at_ = at; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

bool nested_too_deep(std::string_view text) {
  std::size_t depth = 0;
  OutsideStrings walk(text);
  for (std::size_t at = walk.next(); at != OutsideStrings::kEnd; at = walk.next()) {
    const char c = text[at];
    if (c == '[' || c == '{') {
      if (++depth >= kMaxJsonNesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The text of each number in document order, found as the parser reaches it, so that no list of
// them is kept. Outside strings, valid JSON holds only brackets, separators, white space, the
// three words and numbers, and only a number starts with '-' or a digit and runs on through
// these characters.
class NumberTexts {
 public:
  explicit NumberTexts(std::string_view text) : text_(text), walk_(text) {}

  // Empty once no number is left.
  std::string_view next() {
    for (std::size_t at = walk_.next(); at != OutsideStrings::kEnd; at = walk_.next()) {
      const char c = text_[at];
      if (c != '-' && (c < '0' || c > '9')) continue;
      std::size_t end = text_.find_first_not_of("0123456789+-.eE", at);
      if (end == std::string_view::npos) end = text_.size();
      walk_.skip_to(end);
      return text_.substr(at, end - at);
    }
    return {};
  }

 private:
  std::string_view text_;
  OutsideStrings walk_;
};

// The parser's message without the exception id it puts first ("[json.exception.parse_error.101] "),
// which tells a user nothing.
std::string parser_message(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const std::size_t end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// In the parser's words: line and column count from 1.
Error nul_after_value(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  const std::size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
  return Error::format("parse error at line {}, column {}: syntax error while parsing value - NUL byte after the "
                       "value; expected end of input",
                       std::count(before.begin(), before.end(), '\n') + 1, at - line_start + 1);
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

  // With `number_texts`, numbers are kept as written.
  explicit TreeBuilder(NumberTexts* number_texts = nullptr) : number_texts_(number_texts) {}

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
  // A number that the writer prints back as it was written stays a number, which costs no
  // memory of its own; only another spelling (1E+2, 0.10, -0, more digits than a double holds)
  // needs its text kept.
  bool put_number(Json value) {
    if (number_texts_ == nullptr) return put(std::move(value));
    const std::string_view text = number_texts_->next();
    printed_.clear();
    JsonWriter(printed_).value(value);
    if (text.empty() || printed_ == text) return put(std::move(value));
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
  NumberTexts* number_texts_;
  std::string printed_;
};

template <typename Json, bool kKeepRepeats>
Expected<Json> parse_tree(JsonText text, NumberTexts* number_texts = nullptr) {
  TreeBuilder<Json, kKeepRepeats> builder(number_texts);
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text.text(), &builder, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception& failure) {
    return Error(parser_message(failure.what()));
  }
  if (!parsed) return Error(std::move(builder.failure));
  // The parser takes a NUL byte for the end of the text, so it calls a value followed by one,
  // and by anything after that, complete.
  if (const std::size_t nul = text.text().find('\0'); nul != std::string_view::npos) {
    return nul_after_value(text.text(), nul);
  }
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
  NumberTexts numbers(text.text());
  return parse_tree<nlohmann::json, false>(text, &numbers);
}

bool is_number_text(const nlohmann::json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == kNumberTextSubtype;
}

Expected<nlohmann::ordered_json> parse_json_in_order(JsonText text) {
  return parse_tree<nlohmann::ordered_json, true>(text);
}

void release_json(nlohmann::json& value) {
  if (!value.is_structured()) return;
  // Every container below `value`, each after the one that holds it.
  std::vector<nlohmann::json*> containers{&value};
  for (std::size_t at = 0; at < containers.size(); ++at) {
    for (nlohmann::json& child : *containers[at]) {
      if (child.is_structured()) containers.push_back(&child);
    }
  }
  for (auto container = containers.rbegin(); container != containers.rend(); ++container) (*container)->clear();
}

Expected<nlohmann::json> read_json(std::string_view text) { return checked_then_parsed(text, &parse_json); }

Expected<nlohmann::ordered_json> read_json_in_order(std::string_view text) {
  return checked_then_parsed(text, &parse_json_in_order);
}

}  // namespace ravlet
