#pragma once
// Errors are values: a message with a chain of context messages added on the way up.
// Only `main` prints a fatal error; everything else returns `Expected<T>`.

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

namespace ravlet {

class Error {
 public:
  explicit Error(std::string message);

  template <typename... Args>
  static Error format(fmt::format_string<Args...> format_text, Args&&... args) {
    return Error(fmt::format(format_text, std::forward<Args>(args)...));
  }

  // What an operating-system failure means, whichever system reported it.
  enum class OsFailure : unsigned char { other, not_found, broken_pipe };

  // An operating-system failure: the system's own description of its error `code`, displayed as
  // "<description> (os error <code>)". The platform layer builds these (platform/os_error.h).
  static Error from_os(int code, std::string_view description, OsFailure failure);

  // An input that went on past the most its reader takes (platform::input_too_large): the one
  // failure a reader may pass over, setting the input aside, since no byte of it was wrong.
  static Error input_too_large(std::string message);

  // Wraps this error in one more context message, which becomes the outermost one.
  Error context(std::string message) &&;
  Error& add_context(std::string message);

  // The outermost message.
  const std::string& message() const { return frames_.back(); }
  // Every message below the outermost one, outermost first.
  std::vector<std::string> causes() const;
  // The whole chain, outermost first, each message followed by ": " and its cause.
  std::string chain() const;

  // The OS error code at the root of the chain, 0 when the root is not an OS failure.
  int os_code() const { return os_code_; }
  // A path that runs through a file is as missing as one that runs through nothing.
  bool is_not_found() const { return os_failure_ == OsFailure::not_found; }
  bool is_broken_pipe() const { return os_failure_ == OsFailure::broken_pipe; }
  bool is_input_too_large() const { return input_too_large_; }

 private:
  std::vector<std::string> frames_;  // innermost first
  int os_code_ = 0;
  OsFailure os_failure_ = OsFailure::other;
  bool input_too_large_ = false;
};

// A value or an error.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(state_); }
  const T& value() const& { assert(has_value()); return std::get<0>(state_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  Error& error() & { assert(!has_value()); return std::get<1>(state_); }
  const Error& error() const& { assert(!has_value()); return std::get<1>(state_); }
  Error&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

  // Adds a context message when this holds an error; a value passes through.
  Expected context(std::string message) && {
    if (!has_value()) std::get<1>(state_).add_context(std::move(message));
    return std::move(*this);
  }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  Error& error() & { assert(!has_value()); return *error_; }
  const Error& error() const& { assert(!has_value()); return *error_; }
  Error&& error() && { assert(!has_value()); return std::move(*error_); }

  Expected context(std::string message) && {
    if (!has_value()) error_->add_context(std::move(message));
    return std::move(*this);
  }

 private:
  std::optional<Error> error_;
};

using Status = Expected<void>;

}  // namespace ravlet
