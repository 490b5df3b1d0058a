#pragma once
// Context helpers for failed file operations, so every reader words them alike.

#include <filesystem>
#include <string>
#include <utility>

#include "util/error.h"

namespace ravlet {

// "reading {path}", with the path in its usual display form.
std::string reading_context_message(const std::filesystem::path& path);

// A successful read passes through untouched; a failed one gets the "reading {path}" context.
template <typename T>
Expected<T> with_reading_context(Expected<T> outcome, const std::filesystem::path& path) {
  if (outcome) return outcome;
  return std::move(outcome).context(reading_context_message(path));
}

}  // namespace ravlet
