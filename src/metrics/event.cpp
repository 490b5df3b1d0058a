/*
 * Turns events into the log's one-line JSON objects and back. The Codec and Tagged specializations
 * describe, for the record machinery, how an origin is spelled and which keys each event kind
 * holds. Event's codec ties them together: it writes the "event" tag, then the ts, session and
 * branch keys every event carries, then the kind's own keys. Reading goes in the same order,
 * choosing the kind by its tag. Event::serialize and Event::deserialize wrap this for one line of
 * text.
 */
#include "metrics/event.h"

#include <nlohmann/json.hpp>

#include "metrics/record_json.h"
#include "util/json_read.h"

namespace ravlet::json_record {

using metrics::AutoResolveEvent;
using metrics::GateBlockEvent;
using metrics::GateSessionEvent;
using metrics::Origin;
using metrics::OutcomeEvent;
using metrics::ScanEvent;
using metrics::SearchEvent;

template <>
struct Codec<Origin> {
  static void write(JsonWriter& writer, Origin origin) { writer.text(metrics::origin_name(origin)); }
  // The name is matched against each origin's name from origin_name, so the two stay in step. A
  // name none of the three gives fails with unknown_tag's error; no origin is assumed.
  static Status read(const Node& node, Origin& out) {
    std::string name;
    if (Status read = Codec<std::string>::read(node, name); !read) return read;
    for (Origin origin : {Origin::tool, Origin::gate, Origin::cli}) {
      if (metrics::origin_name(origin) != name) continue;
      out = origin;
      return {};
    }
    return unknown_tag(name);
  }
};

template <>
struct Tagged<ScanEvent> {
  // This tag is the value of a line's "event" key for a scan. Reading picks the variant whose tag
  // matches it, so each variant's tag must differ from every other's.
  static constexpr std::string_view tag = "scan";
  static constexpr Field<ScanEvent> fields[] = {
      field<&ScanEvent::ms>("ms"),
      field<&ScanEvent::origin>("origin"),
      field<&ScanEvent::reported>("reported"),
      field<&ScanEvent::resolved>("resolved"),
      field<&ScanEvent::reintroduced>("reintroduced"),
      field<&ScanEvent::files>("files"),
      field<&ScanEvent::loc>("loc"),
      optional_field<&ScanEvent::config_hash>("config_hash"),
      optional_field<&ScanEvent::fixed>("fixed"),
  };
};

template <>
struct Tagged<SearchEvent> {
  static constexpr std::string_view tag = "search";
  static constexpr Field<SearchEvent> fields[] = {
      field<&SearchEvent::ms>("ms"),
      field<&SearchEvent::query_len>("query_len"),
      field<&SearchEvent::hits>("hits"),
      field<&SearchEvent::top_score>("top_score"),
      field<&SearchEvent::first_on_repo>("first_on_repo"),
      field<&SearchEvent::bytes_returned>("bytes_returned"),
      field<&SearchEvent::file_bytes_referenced>("file_bytes_referenced"),
  };
};

template <>
struct Tagged<AutoResolveEvent> {
  // The auto-resolve kind has no ts-independent fields beyond its counts; ts, session and branch
  // come from the shared event fields.
  static constexpr std::string_view tag = "auto_resolve";
  static constexpr Field<AutoResolveEvent> fields[] = {
      field<&AutoResolveEvent::resolved>("resolved"),
      field<&AutoResolveEvent::reintroduced>("reintroduced"),
      optional_field<&AutoResolveEvent::fixed>("fixed"),
  };
};

template <>
struct Tagged<GateBlockEvent> {
  static constexpr std::string_view tag = "gate_block";
  static constexpr Field<GateBlockEvent> fields[] = {
      optional_field<&GateBlockEvent::scope>("scope"),
      field<&GateBlockEvent::fingerprints>("fingerprints"),
  };
};

template <>
struct Tagged<GateSessionEvent> {
  static constexpr std::string_view tag = "gate_session";
  static constexpr Field<GateSessionEvent> fields[] = {
      field<&GateSessionEvent::scope>("scope"),
      field<&GateSessionEvent::start>("start"),
      optional_field<&GateSessionEvent::repository>("repository"),
  };
};

template <>
struct Tagged<OutcomeEvent> {
  static constexpr std::string_view tag = "outcome";
  static constexpr Field<OutcomeEvent> fields[] = {
      field<&OutcomeEvent::pillar>("pillar"),
      field<&OutcomeEvent::action>("action"),
      field<&OutcomeEvent::count>("count"),
      optional_field<&OutcomeEvent::detail>("detail"),
      optional_field<&OutcomeEvent::withdrawn>("withdrawn"),
  };
};

}  // namespace ravlet::json_record

namespace ravlet::metrics {
namespace {

using json_record::Field;
using json_record::Fields;
using json_record::field;
using json_record::Node;

// Written as the first key of every event object, ahead of the shared fields.
constexpr std::string_view kTagKey = "event";

// Fields every variant begins with, after the tag.
constexpr Field<Event> kEventFields[] = {
    field<&Event::ts>("ts"),
    field<&Event::session>("session"),
    field<&Event::branch>("branch"),
};

// One error for every kind of bad line, whether the JSON or a field failed.
Error rejected() { return Error("event line rejected"); }

}  // namespace

}  // namespace ravlet::metrics

namespace ravlet::json_record {

// The order is tag, then the shared fields, then the variant's own fields. Reading follows the
// same order.
void Codec<metrics::Event>::write(JsonWriter& writer, const metrics::Event& event) {
  writer.begin_object();
  writer.key(metrics::kTagKey);
  writer.text(tag_of(event.data));
  write_fields(writer, Fields<metrics::Event>(metrics::kEventFields), event);
  write_alternative_fields(writer, event.data);
  writer.end_object();
}

// The tag is read first because it chooses which variant's fields are read. The first step that
// fails returns its error, and the fields read before it stay in `out`.
Status Codec<metrics::Event>::read(const Node& node, metrics::Event& out) {
  Expected<std::string_view> tag = read_tag(node, metrics::kTagKey);
  if (!tag) return std::move(tag).error();
  if (Status read = read_fields(node, Fields<metrics::Event>(metrics::kEventFields), out); !read) return read;
  return read_alternative(node, *tag, out.data);
}

}  // namespace ravlet::json_record

namespace ravlet::metrics {

// The switch names every enumerator. The final return is reached only by a value outside the enum,
// such as static_cast<Origin>(7), which is written as "tool".
std::string_view origin_name(Origin origin) {
  switch (origin) {
    case Origin::tool: return "tool";
    case Origin::gate: return "gate";
    case Origin::cli: return "cli";
  }
  return "tool";
}

// The writer writes after whatever `out` already holds, and this status is always success.
Status Event::serialize(std::string& out) const {
  JsonWriter writer(out);
  json_record::Codec<Event>::write(writer, *this);
  return {};
}

// A syntax error and a field error both become rejected(), so callers see no detail of which part
// of the line failed.
Expected<Event> Event::deserialize(std::string_view line) {
  Expected<Node> tree = read_json_in_order(line);
  if (!tree) return rejected();
  Event event;
  if (!json_record::Codec<Event>::read(*tree, event)) return rejected();
  return event;
}

}  // namespace ravlet::metrics
