#pragma once
// Internal to the metrics store: the JSON forms its files share. A `Resolved` is the object
// {count, secs_total}; a pillar as a map key is its name; a `Detector` or a `Label` is an object
// whose member "kind" names the variant and whose other members are the variant's fields; an
// event is the object of its line in the log.

#include "findings/finding_identity.h"
#include "metrics/detector_stats.h"
#include "util/json_record.h"

namespace ravlet::metrics {
struct Event;
}

namespace ravlet::json_record {

inline constexpr Field<metrics::Resolved> kResolvedFields[] = {
    field<&metrics::Resolved::count>("count"),
    field<&metrics::Resolved::secs_total>("secs_total"),
};
template <>
struct Codec<metrics::Resolved> : RecordCodec<metrics::Resolved, kResolvedFields> {};

template <>
struct MapKey<Pillar> {
  static std::string_view text(Pillar pillar) { return pillar_name(pillar); }
  static Expected<Pillar> parse(std::string_view name);
};

template <>
struct Codec<Detector> {
  static void write(JsonWriter& writer, const Detector& detector);
  static Status read(const Node& node, Detector& out);
};

template <>
struct Codec<Label> {
  static void write(JsonWriter& writer, const Label& label);
  static Status read(const Node& node, Label& out);
};

// An event as its line in the log writes it: an object whose member "event" names the variant.
template <>
struct Codec<metrics::Event> {
  static void write(JsonWriter& writer, const metrics::Event& event);
  static Status read(const Node& node, metrics::Event& out);
};

}  // namespace ravlet::json_record
