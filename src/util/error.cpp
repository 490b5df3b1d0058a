#include "util/error.h"

#include <cerrno>
#include <cstring>

namespace ravlet {

Error::Error(std::string message) { frames_.push_back(std::move(message)); }

Error Error::from_os(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  Error error(fmt::format("{} (os error {})", text, code));
  error.os_code_ = code;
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
  return std::vector<std::string>(frames_.rbegin() + 1, frames_.rend());
}

std::string Error::chain() const {
  std::string text;
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (!text.empty() || it != frames_.rbegin()) text += ": ";
    text += *it;
  }
  return text;
}

// A path that runs through a file is as missing as one that runs through nothing; Windows
// reports both alike.
bool Error::is_not_found() const { return os_code_ == ENOENT || os_code_ == ENOTDIR; }
bool Error::is_broken_pipe() const { return os_code_ == EPIPE; }

}  // namespace ravlet
