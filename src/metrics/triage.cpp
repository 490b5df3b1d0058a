/*
 * Reads and writes triage.json, an object that maps fingerprint text to a verdict object.
 * read_triage tells a missing file, which gives the empty map, apart from one that cannot be read
 * or parsed, which gives nothing. Each caller handles that second case its own way: load_triage
 * prints a notice and uses no verdicts, load_triage_for_update keeps the damaged file aside before
 * a rewrite, and triaged_fingerprints treats it as empty. Saving builds the pretty text by hand
 * and replaces the file through write_file_atomically.
 */
#include "metrics/triage.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "metrics/json_text.h"
#include "metrics/json_tree.h"
#include "metrics/store_dir.h"
#include "platform/store_files.h"

namespace ravlet::metrics {
namespace {

constexpr std::string_view kTriageFile = "triage.json";

// Every field is read before failed() is checked, so one missing or mistyped required field
// rejects the whole entry.
std::optional<Verdict> read_verdict(const JsonNode& node) {
  if (!node.is_object()) return std::nullopt;
  FieldReader fields(node);
  auto verdict = fields.required_string("verdict");
  auto pillar = fields.required_string("pillar");
  auto label = fields.required_string("label");
  auto ts = fields.required_unsigned("ts");
  auto note = fields.optional_string("note");
  if (fields.failed()) return std::nullopt;
  return Verdict{std::move(*verdict), std::move(*pillar), std::move(*label), *ts, std::move(note)};
}

// A single bad entry rejects the whole file rather than dropping only that entry. A repeated key
// overwrites the earlier value through operator[].
std::optional<VerdictMap> parse_triage(std::string_view text) {
  auto tree = parse_json_tree(text);
  if (!tree || !tree->is_object()) return std::nullopt;
  VerdictMap verdicts;
  for (const auto& [key, value] : tree->members) {
    auto verdict = read_verdict(value);
    if (!verdict) return std::nullopt;
    verdicts[key] = std::move(*verdict);
  }
  return verdicts;
}

// Nothing when the file is there but cannot be read or parsed; a missing file is the empty map.
std::optional<VerdictMap> read_triage(const std::string& path) {
  auto text = platform::read_store_file(path, kMaxStoreFileBytes);
  if (!text) {
    if (text.error().is_not_found()) return VerdictMap{};
    return std::nullopt;
  }
  return parse_triage(*text);
}

}  // namespace

// Keys are written one per line at depth + 1, and the closing brace goes at depth. note is written
// only when present, so a verdict without one ends at "ts".
void Verdict::serialize(std::string& out, int depth) const {
  out += '{';
  auto key = [&](std::string_view name, bool first) {
    if (!first) out += ',';
    append_newline_indent(out, depth + 1);
    append_json_string(out, name);
    out += ": ";
  };
  key("verdict", true);
  append_json_string(out, verdict);
  key("pillar", false);
  append_json_string(out, pillar);
  key("label", false);
  append_json_string(out, label);
  key("ts", false);
  append_json_unsigned(out, ts);
  if (note) {
    key("note", false);
    append_json_string(out, *note);
  }
  append_newline_indent(out, depth);
  out += '}';
}

nlohmann::json Verdict::to_value() const {
  nlohmann::json value = {{"verdict", verdict}, {"pillar", pillar}, {"label", label}, {"ts", ts}};
  if (note) value["note"] = *note;
  return value;
}

VerdictMap load_triage(const std::string& root) {
  std::string path = metrics_file_path(root, kTriageFile);
  auto verdicts = read_triage(path);
  if (verdicts) return std::move(*verdicts);
  // Suppression is silently off otherwise: findings the user dismissed come back unexplained.
  print_metrics_notice(fmt::format("{} could not be read; its triage verdicts are not applied", path));
  return {};
}

Expected<VerdictMap> load_triage_for_update(const std::string& root) {
  std::string path = metrics_file_path(root, kTriageFile);
  auto verdicts = read_triage(path);
  if (verdicts) return std::move(*verdicts);
  // When the damaged file cannot be kept, its error is returned and the file is left in place for
  // the caller not to replace.
  if (Status kept = keep_damaged_file(path); !kept) return std::move(kept).error();
  return VerdictMap{};
}

std::set<std::string> triaged_fingerprints(const std::string& root) {
  // Read for the recorders and the background re-check, which follow a scan that already said
  // when the file is unreadable.
  std::set<std::string> keys;
  // Every key is collected, whatever its verdict.
  for (const auto& [key, verdict] : read_triage(metrics_file_path(root, kTriageFile)).value_or(VerdictMap{}))
    keys.insert(key);
  return keys;
}

std::string triage_to_pretty_json(const VerdictMap& verdicts) {
  // An empty map is written as "{}" with no line breaks.
  if (verdicts.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, verdict] : verdicts) {
    if (!first) out += ',';
    first = false;
    append_newline_indent(out, 1);
    append_json_string(out, key);
    out += ": ";
    verdict.serialize(out, 1);
  }
  out += "\n}";
  return out;
}

Status save_triage(const std::string& root, const VerdictMap& verdicts) {
  // The directory, with its .gitignore, is created before the write, since the replacement needs
  // the folder to exist.
  auto dir = ensure_metrics_dir(root, kMetricsSubdirectory);
  if (!dir) return std::move(dir).error();
  return write_file_atomically(metrics_file_path(root, kTriageFile), triage_to_pretty_json(verdicts));
}

}  // namespace ravlet::metrics
