/*
 * Reads an agent's JSON settings into a value, hands callers the nested object they edit, and
 * prints the whole value back into the file. Registrations call `read_json_config`, change the
 * object `json_object_entry` returns, then call `write_json_config`. Each failure comes back with
 * the file's name as context.
 */
#include "setup/json_config.h"

#include <new>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/file_helpers.h"
#include "util/filesystem_path.h"
#include "platform/fs.h"
#include "platform/input_limit.h"
#include "setup/local_data.h"
#include "util/json_read.h"
#include "util/json_write.h"
#include "util/reading_context.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Names a value's JSON kind for error messages. `is_number_text` is asked before `is_string`, so a
// value it recognizes is called a number, not a string.
std::string_view kind_of(const nlohmann::json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number() || is_number_text(value)) return "a number";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  return "an object";
}

}  // namespace

// A missing file is not an error: the empty optional lets callers start fresh, while any other
// read failure gains the reading context.
Expected<std::optional<nlohmann::json>> read_json_config(const std::string& path) {
  auto bytes = read_agent_file(path);
  if (!bytes) {
    if (bytes.error().is_not_found()) return std::optional<nlohmann::json>();
    return with_reading_context(std::move(bytes), path_from_utf8(path)).error();
  }
  if (!is_valid_utf8(*bytes)) {
    return Error("file contents are not valid UTF-8").context(reading_context_message(path_from_utf8(path)));
  }
  Expected<JsonText> checked = JsonText::check(*bytes);
  if (!checked) return std::move(checked).error().context(reading_context_message(path_from_utf8(path)));
  // Starts as the out-of-memory error. If parsing throws `std::bad_alloc`, the assignment never
  // happens, so this is what the catch returns.
  Expected<nlohmann::json> value = Error(std::string(platform::kOutOfMemory));
  try {
    value = parse_json_keeping_number_text(*checked);
  } catch (const std::bad_alloc&) {
    return std::move(value).error().context(reading_context_message(path_from_utf8(path)));
  }
  if (!value) {
    return std::move(value).error().context(
        fmt::format("parsing {} \u2014 refusing to modify an unparseable config (JSONC comments are not "
                    "supported; register ravlet manually)",
                    decode_utf8_lossy(path)));
  }
  return std::optional<nlohmann::json>(std::move(*value));
}

// The key is inserted into `value` even if the caller fails later. The pointer refers into
// `value`. `{"mcpServers": []}` fails with "found an array".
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
  std::string text;
  // Printing finishes before the file is touched, and an allocation failure here becomes an error,
  // so the old file stays. Text that is not UTF-8 is refused rather than written.
  Status printed = platform::out_of_memory_as_error([&]() -> Status {
    JsonWriter writer(text, JsonLayout::pretty, BadUtf8::refuse);
    writer.value(value);
    return writer.status();
  });
  if (!printed) return context_writing_file(std::move(printed), path);
  return context_writing_file(replace_whole_file(path, text, scope), path);
}

}  // namespace ravlet
