#include "diff/source.h"

#include "diff/git.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

constexpr std::string_view kStdinMarker = "-";
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

Expected<std::string> as_utf8_text(Expected<std::string> bytes) {
  if (bytes && !is_valid_utf8(*bytes)) return Error(std::string(kNotUtf8));
  return bytes;
}

DiffLoad failed(std::optional<std::string> file, std::string message) {
  DiffLoad load;
  load.issues.push_back(Diagnostic{Stage::diff, std::move(file), std::move(message)});
  return load;
}

}  // namespace

DiffLoad load_diff_source(std::string_view root, bool diff, const std::optional<std::string>& diff_from,
                          GitTimeBudget& git_time) {
  DiffLoad load;
  if (diff) {
    Expected<DiffScope> scope = diff_against_head(root, kNothingKept, git_time);
    if (!scope) return failed(std::nullopt, scope.error().chain());
    load.scope = std::move(*scope);
  } else if (diff_from && *diff_from == kStdinMarker) {
    Expected<std::string> text = as_utf8_text(platform::read_stdin_to_end());
    if (!text) return failed(std::nullopt, "reading unified diff from stdin: " + text.error().chain());
    load.scope = DiffScope::from_unified_diff(*text, root);
  } else if (diff_from) {
    Expected<std::string> text = as_utf8_text(platform::read_file(*diff_from));
    if (!text) return failed(*diff_from, "reading diff file " + *diff_from + ": " + text.error().chain());
    load.scope = DiffScope::from_unified_diff(*text, root);
  }
  return load;
}

}  // namespace ravlet
