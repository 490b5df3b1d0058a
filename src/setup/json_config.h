#pragma once
// Agent settings kept as JSON: read strictly, changed as a value, written back whole.

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "setup/install_scope.h"
#include "util/error.h"
#include "util/json_read.h"

namespace ravlet {

// An agent's settings while they are edited, freed through `release_json` (util/json_read.h):
// the library's own way would take as much memory again as a file of millions of numbers holds.
class SettingsDocument {
 public:
  explicit SettingsDocument(nlohmann::json value) : value_(std::move(value)) {}
  ~SettingsDocument() { release_json(value_); }
  SettingsDocument(const SettingsDocument&) = delete;
  SettingsDocument& operator=(const SettingsDocument&) = delete;

  nlohmann::json& value() { return value_; }

 private:
  nlohmann::json value_;
};

// Nothing when the file does not exist; a file that is not strict JSON, or nests as deep as
// `kMaxJsonNesting` (util/json_read.h), is refused, and so is one too large for the memory there
// is. Numbers are kept as they were written (`parse_json_keeping_number_text`), so that the
// user's numbers are written back unchanged.
Expected<std::optional<nlohmann::json>> read_json_config(const std::string& path);

// The object under `key`, inserted empty when absent; `value` must be an object.
Expected<nlohmann::json*> json_object_entry(nlohmann::json& value, const std::string& key, const std::string& path);

// Pretty, keys sorted, no final newline; through a temporary file and a rename. Out of memory,
// the file stays as it was.
Status write_json_config(const std::string& path, const nlohmann::json& value, InstallScope scope);

}  // namespace ravlet
