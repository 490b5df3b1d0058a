#include "metrics/triage_store.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "metrics/store_dir.h"
#include "platform/store_files.h"
#include "util/json_read.h"
#include "util/json_record.h"

namespace ravlet::json_record {

inline constexpr Field<metrics::Verdict> kVerdictFields[] = {
    field<&metrics::Verdict::verdict>("verdict"),
    field<&metrics::Verdict::pillar>("pillar"),
    field<&metrics::Verdict::label>("label"),
    field<&metrics::Verdict::ts>("ts"),
    optional_field<&metrics::Verdict::note>("note"),
    optional_field<&metrics::Verdict::identity>("identity"),
    optional_field<&metrics::Verdict::detector>("detector"),
};
template <>
struct Codec<metrics::Verdict> : RecordCodec<metrics::Verdict, kVerdictFields> {};

}  // namespace ravlet::json_record

namespace ravlet::metrics {
namespace {

using VerdictCodec = json_record::Codec<VerdictMap>;

constexpr std::string_view kTriageFile = "triage.json";

std::optional<VerdictMap> parse_triage(std::string_view text) {
  Expected<json_record::Node> tree = read_json_in_order(text);
  if (!tree) return std::nullopt;
  VerdictMap verdicts;
  if (!VerdictCodec::read(*tree, verdicts)) return std::nullopt;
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

// The same for a reader that takes no lock: a file past a folder that is a link is not read, as a
// writer would refuse it, and counts as one that cannot be read.
std::optional<VerdictMap> read_triage_without_lock(const std::string& root) {
  const std::string path = metrics_file_path(root, kTriageFile);
  if (!metrics_file_to_read(root, kTriageFile)) {
    if (platform::store_file_size(path)) return std::nullopt;
    return VerdictMap{};
  }
  return read_triage(path);
}

}  // namespace

void Verdict::serialize(JsonWriter& writer) const { json_record::Codec<Verdict>::write(writer, *this); }

nlohmann::json Verdict::to_value() const {
  return json_record::generic_value([&](JsonWriter& writer) { serialize(writer); });
}

VerdictMap load_triage(const std::string& root) {
  auto verdicts = read_triage_without_lock(root);
  if (verdicts) return std::move(*verdicts);
  // Suppression is silently off otherwise: findings the user dismissed come back unexplained.
  print_metrics_notice(fmt::format("{} could not be read; its triage verdicts are not applied",
                                   metrics_file_path(root, kTriageFile)));
  return {};
}

Expected<VerdictMap> load_triage_for_update(const std::string& root) {
  std::string path = metrics_file_path(root, kTriageFile);
  auto verdicts = read_triage(path);
  if (verdicts) return std::move(*verdicts);
  if (Status kept = keep_damaged_file(path); !kept) return std::move(kept).error();
  return VerdictMap{};
}

VerdictMap load_triage_quietly(const std::string& root) {
  return read_triage_without_lock(root).value_or(VerdictMap{});
}

std::set<std::string> dismissed_fingerprints(const std::string& root) {
  // Read for the recorders and the background re-check, which follow a scan that already said
  // when the file is unreadable.
  std::set<std::string> keys;
  for (const auto& [key, verdict] : load_triage_quietly(root))
    if (verdict.verdict == kFalsePositiveVerdict) keys.insert(key);
  return keys;
}

std::string triage_to_pretty_json(const VerdictMap& verdicts) {
  std::string out;
  JsonWriter writer(out, JsonLayout::pretty);
  VerdictCodec::write(writer, verdicts);
  return out;
}

Status save_triage(const std::string& root, const VerdictMap& verdicts) {
  auto dir = ensure_metrics_dir(root, kMetricsSubdirectory);
  if (!dir) return std::move(dir).error();
  return write_file_atomically(metrics_file_path(root, kTriageFile), triage_to_pretty_json(verdicts));
}

}  // namespace ravlet::metrics
