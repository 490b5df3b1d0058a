#include "metrics/totals.h"

#include <nlohmann/json.hpp>

#include "metrics/json_text.h"
#include "metrics/json_tree.h"

namespace ravlet::metrics {
namespace {

void add_into(DetectorStats& target, const DetectorStats& source) {
  for (const auto& [key, value] : source) {
    Resolved& entry = target[key];
    entry.count += value.count;
    entry.secs_total += value.secs_total;
  }
}

// Pretty writer state: keys of one object, each on a line of its own.
class PrettyObject {
 public:
  PrettyObject(std::string& out, int depth) : out_(out), depth_(depth) {}
  void key(std::string_view name) {
    out_ += first_ ? "{" : ",";
    first_ = false;
    append_newline_indent(out_, depth_ + 1);
    append_json_string(out_, name);
    out_ += ": ";
  }
  void close() {
    if (first_) {
      out_ += "{}";
      return;
    }
    append_newline_indent(out_, depth_);
    out_ += '}';
  }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

void write_counts(std::string& out, int depth, const std::map<std::string, std::uint64_t>& map) {
  PrettyObject object(out, depth);
  for (const auto& [key, value] : map) {
    object.key(key);
    append_json_unsigned(out, value);
  }
  object.close();
}

void write_stats(std::string& out, int depth, const DetectorStats& map) {
  PrettyObject object(out, depth);
  for (const auto& [key, value] : map) {
    object.key(key);
    PrettyObject inner(out, depth + 1);
    inner.key("count");
    append_json_unsigned(out, value.count);
    inner.key("secs_total");
    append_json_unsigned(out, value.secs_total);
    inner.close();
  }
  object.close();
}

nlohmann::json counts_value(const std::map<std::string, std::uint64_t>& map) {
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [key, count] : map) value[key] = count;
  return value;
}

nlohmann::json stats_value(const DetectorStats& map) {
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [key, stat] : map) value[key] = stat.to_value();
  return value;
}

Error bad_field(std::string_view key) { return Error::format("invalid or repeated field `{}` in totals", key); }

}  // namespace

void merge_detector_counts(Totals& totals, const DetectorStats& resolved, const DetectorStats& reintroduced) {
  add_into(totals.resolved_by_detector, resolved);
  add_into(totals.reintroduced_by_detector, reintroduced);
}

void Totals::apply(const Event& event) {
  if (first_used == 0) first_used = event.ts;
  last_used = std::max(last_used, event.ts);
  std::visit(
      [&](const auto& data) {
        using T = std::decay_t<decltype(data)>;
        if constexpr (std::is_same_v<T, ScanEvent>) {
          ++scans;
          scan_ms_total += data.ms;
          scan_files_total += data.files;
          scan_loc_total += data.loc;
          ++scans_by_origin[std::string(origin_name(data.origin))];
          reported_by_detector = data.reported;
          if (data.config_hash) {
            if (last_config_hash && *last_config_hash != *data.config_hash) ++config_changes;
            last_config_hash = data.config_hash;
          }
          merge_detector_counts(*this, data.resolved, data.reintroduced);
        } else if constexpr (std::is_same_v<T, SearchEvent>) {
          ++searches;
          if (data.first_on_repo) ++first_searches;
          if (data.hits == 0) ++searches_zero_hit;
          if (data.file_bytes_referenced >= data.bytes_returned)
            est_context_bytes_saved += data.file_bytes_referenced - data.bytes_returned;
        } else if constexpr (std::is_same_v<T, AutoResolveEvent>) {
          merge_detector_counts(*this, data.resolved, data.reintroduced);
        } else if constexpr (std::is_same_v<T, GateBlockEvent>) {
          ++gate_blocks;
        } else {
          outcomes[{data.action, data.pillar}] += data.count;
        }
      },
      event.data);
}

std::string Totals::to_pretty_json() const {
  std::string out;
  PrettyObject object(out, 0);
  auto number = [&](std::string_view key, std::uint64_t value) {
    object.key(key);
    append_json_unsigned(out, value);
  };
  number("first_used", first_used);
  number("last_used", last_used);
  number("scans", scans);
  number("searches", searches);
  number("first_searches", first_searches);
  number("searches_zero_hit", searches_zero_hit);
  object.key("outcomes");
  {
    PrettyObject inner(out, 1);
    for (const auto& [key, count] : outcomes) {
      inner.key(key.first + ":" + key.second);
      append_json_unsigned(out, count);
    }
    inner.close();
  }
  number("est_context_bytes_saved", est_context_bytes_saved);
  object.key("reported_by_detector");
  write_counts(out, 1, reported_by_detector);
  object.key("resolved_by_detector");
  write_stats(out, 1, resolved_by_detector);
  object.key("reintroduced_by_detector");
  write_stats(out, 1, reintroduced_by_detector);
  object.key("scans_by_origin");
  write_counts(out, 1, scans_by_origin);
  number("scan_ms_total", scan_ms_total);
  number("scan_files_total", scan_files_total);
  number("scan_loc_total", scan_loc_total);
  number("config_changes", config_changes);
  if (last_config_hash) number("last_config_hash", *last_config_hash);
  number("gate_blocks", gate_blocks);
  object.close();
  return out;
}

nlohmann::json outcomes_to_value(const Totals& totals) {
  nlohmann::json value = nlohmann::json::object();
  for (const auto& [key, count] : totals.outcomes) value[key.first + ":" + key.second] = count;
  return value;
}

nlohmann::json Totals::serialize_value() const {
  nlohmann::json value = nlohmann::json::object();
  value["first_used"] = first_used;
  value["last_used"] = last_used;
  value["scans"] = scans;
  value["searches"] = searches;
  value["first_searches"] = first_searches;
  value["searches_zero_hit"] = searches_zero_hit;
  value["outcomes"] = outcomes_to_value(*this);
  value["est_context_bytes_saved"] = est_context_bytes_saved;
  value["reported_by_detector"] = counts_value(reported_by_detector);
  value["resolved_by_detector"] = stats_value(resolved_by_detector);
  value["reintroduced_by_detector"] = stats_value(reintroduced_by_detector);
  value["scans_by_origin"] = counts_value(scans_by_origin);
  value["scan_ms_total"] = scan_ms_total;
  value["scan_files_total"] = scan_files_total;
  value["scan_loc_total"] = scan_loc_total;
  value["config_changes"] = config_changes;
  if (last_config_hash) value["last_config_hash"] = *last_config_hash;
  value["gate_blocks"] = gate_blocks;
  return value;
}

Expected<std::pair<std::string, std::string>> parse_outcome_key(std::string_view key) {
  std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return Error::format("invalid outcome key format: {}", key);
  return std::pair<std::string, std::string>(std::string(key.substr(0, colon)), std::string(key.substr(colon + 1)));
}

Expected<Totals> Totals::from_json(std::string_view text) {
  auto tree = parse_json_tree(text);
  if (!tree || !tree->is_object()) return Error("totals are not a JSON object");
  FieldReader fields(*tree);
  Totals totals;
  auto counter = [&](std::string_view key, std::uint64_t& target) -> Status {
    auto value = fields.required_unsigned(key);
    if (!value) return bad_field(key);
    target = *value;
    return {};
  };
  auto counts = [&](std::string_view key, std::map<std::string, std::uint64_t>& target) -> Status {
    const JsonNode* node = fields.find(key);
    if (node == nullptr || !node->is_object()) return bad_field(key);
    for (const auto& [name, value] : node->members) {
      if (value.kind != JsonNode::Kind::unsigned_integer) return bad_field(key);
      target[name] = value.unsigned_value;
    }
    return {};
  };
  auto stats = [&](std::string_view key, DetectorStats& target) -> Status {
    const JsonNode* node = fields.find(key);
    if (node == nullptr || !node->is_object()) return bad_field(key);
    for (const auto& [name, value] : node->members) {
      if (!value.is_object()) return bad_field(key);
      FieldReader inner(value);
      auto count = inner.required_unsigned("count");
      auto secs = inner.required_unsigned("secs_total");
      if (inner.failed()) return bad_field(key);
      target[name] = Resolved{*count, *secs};
    }
    return {};
  };
  for (auto step : {counter("first_used", totals.first_used), counter("last_used", totals.last_used),
                    counter("scans", totals.scans), counter("searches", totals.searches),
                    counter("first_searches", totals.first_searches),
                    counter("searches_zero_hit", totals.searches_zero_hit),
                    counter("est_context_bytes_saved", totals.est_context_bytes_saved),
                    counts("reported_by_detector", totals.reported_by_detector),
                    stats("resolved_by_detector", totals.resolved_by_detector),
                    stats("reintroduced_by_detector", totals.reintroduced_by_detector),
                    counts("scans_by_origin", totals.scans_by_origin), counter("scan_ms_total", totals.scan_ms_total),
                    counter("scan_files_total", totals.scan_files_total),
                    counter("scan_loc_total", totals.scan_loc_total),
                    counter("config_changes", totals.config_changes), counter("gate_blocks", totals.gate_blocks)}) {
    if (!step) return std::move(step).error();
  }
  const JsonNode* outcomes = fields.find("outcomes");
  if (outcomes == nullptr || !outcomes->is_object()) return bad_field("outcomes");
  for (const auto& [name, value] : outcomes->members) {
    auto key = parse_outcome_key(name);
    if (!key) return std::move(key).error();
    if (value.kind != JsonNode::Kind::unsigned_integer) return bad_field("outcomes");
    totals.outcomes[*key] = value.unsigned_value;
  }
  totals.last_config_hash = fields.optional_unsigned("last_config_hash");
  if (fields.failed()) return bad_field("last_config_hash");
  return totals;
}

}  // namespace ravlet::metrics
