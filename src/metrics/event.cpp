#include "metrics/event.h"

#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

#include "metrics/json_text.h"
#include "metrics/json_tree.h"

namespace ravlet::metrics {
namespace {

void write_key(std::string& out, std::string_view key) {
  out += ',';
  append_json_string(out, key);
  out += ':';
}

void write_resolved(std::string& out, const Resolved& value) {
  out += "{\"count\":";
  append_json_unsigned(out, value.count);
  out += ",\"secs_total\":";
  append_json_unsigned(out, value.secs_total);
  out += '}';
}

void write_stats(std::string& out, const DetectorStats& stats) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : stats) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    write_resolved(out, value);
  }
  out += '}';
}

void write_counts(std::string& out, const DetectorCounts& counts) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : counts) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    append_json_unsigned(out, value);
  }
  out += '}';
}

Error rejected() { return Error("event line rejected"); }

std::optional<Resolved> read_resolved(const JsonNode& node) {
  if (!node.is_object()) return std::nullopt;
  FieldReader fields(node);
  auto count = fields.required_unsigned("count");
  auto secs = fields.required_unsigned("secs_total");
  if (fields.failed()) return std::nullopt;
  return Resolved{*count, *secs};
}

// Later keys replace earlier ones inside a map.
bool read_stats(FieldReader& fields, std::string_view key, DetectorStats& out) {
  const JsonNode* node = fields.find(key);
  if (node == nullptr || !node->is_object()) return false;
  for (const auto& [name, value] : node->members) {
    auto resolved = read_resolved(value);
    if (!resolved) return false;
    out[name] = *resolved;
  }
  return true;
}

bool read_counts(FieldReader& fields, std::string_view key, DetectorCounts& out) {
  const JsonNode* node = fields.find(key);
  if (node == nullptr || !node->is_object()) return false;
  for (const auto& [name, value] : node->members) {
    if (value.kind != JsonNode::Kind::unsigned_integer) return false;
    out[name] = value.unsigned_value;
  }
  return true;
}

std::optional<bool> read_bool(FieldReader& fields, std::string_view key) {
  const JsonNode* node = fields.find(key);
  if (node == nullptr || node->kind != JsonNode::Kind::boolean) return std::nullopt;
  return node->boolean;
}

std::optional<float> read_float(FieldReader& fields, std::string_view key) {
  const JsonNode* node = fields.find(key);
  if (node == nullptr) return std::nullopt;
  switch (node->kind) {
    case JsonNode::Kind::unsigned_integer:
    case JsonNode::Kind::negative_integer:
    case JsonNode::Kind::floating: {
      // Rounds to nearest like any narrowing: only what lies at or past half a step above the largest float
      // becomes infinite, so the written form of the largest float reads back as itself.
      const double magnitude = std::fabs(node->number);
      const double largest = static_cast<double>(FLT_MAX);
      const double overflow_at = largest + std::ldexp(1.0, FLT_MAX_EXP - FLT_MANT_DIG - 1);
      if (magnitude >= overflow_at) return node->number < 0 ? -INFINITY : INFINITY;
      if (magnitude > largest) return node->number < 0 ? -FLT_MAX : FLT_MAX;
      return static_cast<float>(node->number);
    }
    default: return std::nullopt;
  }
}

}  // namespace

nlohmann::json Resolved::to_value() const {
  return nlohmann::json{{"count", count}, {"secs_total", secs_total}};
}

std::string_view origin_name(Origin origin) {
  switch (origin) {
    case Origin::tool: return "tool";
    case Origin::gate: return "gate";
    case Origin::cli: return "cli";
  }
  return "tool";
}

Status Event::serialize(std::string& out) const {
  static constexpr std::string_view kTags[] = {"scan", "search", "auto_resolve", "gate_block", "outcome"};
  out += "{\"event\":";
  append_json_string(out, kTags[data.index()]);
  write_key(out, "ts");
  append_json_unsigned(out, ts);
  write_key(out, "session");
  append_json_string(out, session);
  write_key(out, "branch");
  append_json_string(out, branch);
  std::visit(
      [&](const auto& event) {
        using T = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<T, ScanEvent>) {
          write_key(out, "ms");
          append_json_unsigned(out, event.ms);
          write_key(out, "origin");
          append_json_string(out, origin_name(event.origin));
          write_key(out, "reported");
          write_counts(out, event.reported);
          write_key(out, "resolved");
          write_stats(out, event.resolved);
          write_key(out, "reintroduced");
          write_stats(out, event.reintroduced);
          write_key(out, "files");
          append_json_unsigned(out, event.files);
          write_key(out, "loc");
          append_json_unsigned(out, event.loc);
          if (event.config_hash) {
            write_key(out, "config_hash");
            append_json_unsigned(out, *event.config_hash);
          }
        } else if constexpr (std::is_same_v<T, SearchEvent>) {
          write_key(out, "ms");
          append_json_unsigned(out, event.ms);
          write_key(out, "query_len");
          append_json_unsigned(out, event.query_len);
          write_key(out, "hits");
          append_json_unsigned(out, event.hits);
          write_key(out, "top_score");
          append_json_float(out, event.top_score);
          write_key(out, "first_on_repo");
          out += event.first_on_repo ? "true" : "false";
          write_key(out, "bytes_returned");
          append_json_unsigned(out, event.bytes_returned);
          write_key(out, "file_bytes_referenced");
          append_json_unsigned(out, event.file_bytes_referenced);
        } else if constexpr (std::is_same_v<T, AutoResolveEvent>) {
          write_key(out, "resolved");
          write_stats(out, event.resolved);
          write_key(out, "reintroduced");
          write_stats(out, event.reintroduced);
        } else if constexpr (std::is_same_v<T, GateBlockEvent>) {
          if (event.scope) {
            write_key(out, "scope");
            append_json_string(out, *event.scope);
          }
          write_key(out, "fingerprints");
          out += '[';
          for (std::size_t i = 0; i < event.fingerprints.size(); ++i) {
            if (i > 0) out += ',';
            append_json_string(out, event.fingerprints[i]);
          }
          out += ']';
        } else {
          write_key(out, "pillar");
          append_json_string(out, event.pillar);
          write_key(out, "action");
          append_json_string(out, event.action);
          write_key(out, "count");
          append_json_unsigned(out, event.count);
          if (event.detail) {
            write_key(out, "detail");
            append_json_string(out, *event.detail);
          }
        }
      },
      data);
  out += '}';
  return {};
}

Expected<Event> Event::deserialize(std::string_view line) {
  auto tree = parse_json_tree(line);
  if (!tree || !tree->is_object()) return rejected();
  FieldReader fields(*tree);
  const JsonNode* tag = fields.find("event");
  if (fields.failed() || tag == nullptr || !tag->is_string()) return rejected();

  Event event;
  auto ts = fields.required_unsigned("ts");
  auto session = fields.required_string("session");
  auto branch = fields.required_string("branch");
  if (fields.failed()) return rejected();
  event.ts = *ts;
  event.session = std::move(*session);
  event.branch = std::move(*branch);

  const std::string& name = tag->text;
  if (name == "scan") {
    ScanEvent scan;
    auto ms = fields.required_unsigned("ms");
    auto origin = fields.required_string("origin");
    auto files = fields.required_unsigned("files");
    auto loc = fields.required_unsigned("loc");
    scan.config_hash = fields.optional_unsigned("config_hash");
    if (fields.failed()) return rejected();
    if (*origin == "tool") scan.origin = Origin::tool;
    else if (*origin == "gate") scan.origin = Origin::gate;
    else if (*origin == "cli") scan.origin = Origin::cli;
    else return rejected();
    if (!read_counts(fields, "reported", scan.reported) || !read_stats(fields, "resolved", scan.resolved) ||
        !read_stats(fields, "reintroduced", scan.reintroduced) || fields.failed())
      return rejected();
    scan.ms = *ms;
    scan.files = *files;
    scan.loc = *loc;
    event.data = std::move(scan);
  } else if (name == "search") {
    SearchEvent search;
    auto ms = fields.required_unsigned("ms");
    auto query_len = fields.required_unsigned("query_len");
    auto hits = fields.required_unsigned("hits");
    auto top_score = read_float(fields, "top_score");
    auto first = read_bool(fields, "first_on_repo");
    auto returned = fields.required_unsigned("bytes_returned");
    auto referenced = fields.required_unsigned("file_bytes_referenced");
    if (fields.failed() || !top_score || !first) return rejected();
    search = SearchEvent{*ms, *query_len, *hits, *top_score, *first, *returned, *referenced};
    event.data = search;
  } else if (name == "auto_resolve") {
    AutoResolveEvent resolve;
    if (!read_stats(fields, "resolved", resolve.resolved) ||
        !read_stats(fields, "reintroduced", resolve.reintroduced) || fields.failed())
      return rejected();
    event.data = std::move(resolve);
  } else if (name == "gate_block") {
    GateBlockEvent block;
    block.scope = fields.optional_string("scope");
    const JsonNode* prints = fields.find("fingerprints");
    if (fields.failed() || prints == nullptr || prints->kind != JsonNode::Kind::array) return rejected();
    for (const JsonNode& item : prints->items) {
      if (!item.is_string()) return rejected();
      block.fingerprints.push_back(item.text);
    }
    event.data = std::move(block);
  } else if (name == "outcome") {
    OutcomeEvent outcome;
    auto pillar = fields.required_string("pillar");
    auto action = fields.required_string("action");
    auto count = fields.required_unsigned("count");
    outcome.detail = fields.optional_string("detail");
    if (fields.failed()) return rejected();
    outcome.pillar = std::move(*pillar);
    outcome.action = std::move(*action);
    outcome.count = *count;
    event.data = std::move(outcome);
  } else {
    return rejected();
  }
  return event;
}

}  // namespace ravlet::metrics
