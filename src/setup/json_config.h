#pragma once
// Agent settings kept as JSON: read strictly, changed as a value, written back whole.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "setup/install_scope.h"
#include "util/error.h"

namespace ravlet {

// Nothing when the file does not exist; a file that is not strict JSON, or nests as deep as
// `kMaxJsonNesting` (util/json_read.h), is refused. Numbers are kept as they were written
// (`parse_json_keeping_number_text`), so that the user's numbers are written back unchanged.
Expected<std::optional<nlohmann::json>> read_json_config(const std::string& path);

// The object under `key`, inserted empty when absent; `value` must be an object.
Expected<nlohmann::json*> json_object_entry(nlohmann::json& value, const std::string& key, const std::string& path);

// Pretty, keys sorted, no final newline; through a temporary file and a rename.
Status write_json_config(const std::string& path, const nlohmann::json& value, InstallScope scope);

}  // namespace ravlet
