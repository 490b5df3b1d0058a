#include "setup/json_config.h"

#include <string_view>

#include <nlohmann/json.hpp>

#include "config/file_helpers.h"
#include "util/filesystem_path.h"
#include "platform/fs.h"
#include "setup/local_data.h"
#include "util/json_message.h"
#include "util/json_nesting.h"
#include "util/reading_context.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

std::string_view kind_of(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  return "an object";
}

}  // namespace

Expected<std::optional<nlohmann::json>> read_json_config(const std::string& path) {
  auto bytes = read_agent_file(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::optional<nlohmann::json>();
    return with_reading_context(std::move(bytes), path_from_utf8(path)).error();
  }
  if (!is_valid_utf8(*bytes)) {
    return Error("file contents are not valid UTF-8").context(reading_context_message(path_from_utf8(path)));
  }
  // A value nested this deep would be copied and printed one level per stack frame.
  if (Status shallow = check_json_nesting(*bytes); !shallow) {
    return std::move(shallow).error().context(reading_context_message(path_from_utf8(path)));
  }
  try {
    return std::optional<nlohmann::json>(nlohmann::json::parse(*bytes));
  } catch (const nlohmann::json::exception& failure) {
    return Error(std::string(json_library_message(failure.what())))
        .context(fmt::format("parsing {} \u2014 refusing to modify an unparseable config (JSONC comments are not "
                             "supported; register ravlet manually)",
                             decode_utf8_lossy(path)));
  }
}

Expected<nlohmann::json*> json_object_entry(nlohmann::json& value, const std::string& key, const std::string& path) {
  if (!value.is_object()) return Error::format("{} must contain a JSON object", decode_utf8_lossy(path));
  if (!value.contains(key)) value[key] = nlohmann::json::object();
  nlohmann::json& entry = value[key];
  if (!entry.is_object()) {
    return Error::format("{}: `{}` must be a JSON object, found {}", decode_utf8_lossy(path), key, kind_of(entry));
  }
  return &entry;
}

Status write_json_config(const std::string& path, const nlohmann::json& value, InstallScope scope) {
  return context_writing_file(replace_whole_file(path, value.dump(2), scope), path);
}

}  // namespace ravlet
