/*
 * Builds Error values as a stack of messages stored innermost first. Context is pushed onto the
 * end, and the messages are read back outermost first.
 */
#include "util/error.h"

namespace ravlet {

Error::Error(std::string message) { frames_.push_back(std::move(message)); }

Error Error::from_os(int code, std::string_view description, OsFailure failure) {
  Error error(fmt::format("{} (os error {})", description, code));
  error.os_code_ = code;
  error.os_failure_ = failure;
  return error;
}

Error Error::input_too_large(std::string message) {
  Error error(std::move(message));
  error.input_too_large_ = true;
  return error;
}

Error Error::context(std::string message) && {
  add_context(std::move(message));
  return std::move(*this);
}

Error& Error::add_context(std::string message) {
  frames_.push_back(std::move(message));
  return *this;
}

std::vector<std::string> Error::causes() const {
  // Skips the outermost frame. Since the constructor always pushes one message, an error with no
  // added context gives an empty list.
  return std::vector<std::string>(frames_.rbegin() + 1, frames_.rend());
}

std::string Error::chain() const {
  std::string text;
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    // Puts ": " before each message after the outermost one: frames ["open", "read config"] give
    // "read config: open".
    if (!text.empty() || it != frames_.rbegin()) text += ": ";
    text += *it;
  }
  return text;
}

}  // namespace ravlet
