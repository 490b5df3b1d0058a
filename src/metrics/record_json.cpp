/*
 * Teaches the shared JSON record layer the metrics forms of smell kinds, pillar map keys, and the
 * `Detector` and `Label` variants. Each alternative of those variants gets a `Tagged`
 * specialization giving its tag and the fields written after it. Both variant codecs go through
 * one kind-tagged object form: writing puts "kind" first, then the alternative's fields, and
 * reading takes the "kind" member and hands that tag on to choose which alternative's fields to
 * read.
 */
#include "metrics/record_json.h"

#include <array>

namespace ravlet::json_record {

template <>
struct Codec<SmellKind> {
  // A smell kind is stored as its name text. Reading parses a string first and returns that status
  // when it fails; a name `smell_kind_from_name` does not know gives an unknown-tag error. In both
  // failure cases `out` is left as it was.
  static void write(JsonWriter& writer, SmellKind kind) { writer.text(smell_kind_name(kind)); }
  static Status read(const Node& node, SmellKind& out) {
    std::string name;
    if (Status read = Codec<std::string>::read(node, name); !read) return read;
    std::optional<SmellKind> kind = smell_kind_from_name(name);
    if (!kind) return unknown_tag(name);
    out = *kind;
    return {};
  }
};

template <>
struct Tagged<Detector::Cycles> {
  static constexpr std::string_view tag = "cycles";
  // With no fields, a cycles detector is written as just {"kind": "cycles"}.
  static constexpr std::array<Field<Detector::Cycles>, 0> fields{};
};
template <>
struct Tagged<Detector::DeadCode> {
  static constexpr std::string_view tag = "dead_code";
  // Both variants use "dead_code" and "smell" as tags, but a tag only picks among the alternatives
  // of one variant, so these do not clash.
  static constexpr Field<Detector::DeadCode> fields[] = {field<&Detector::DeadCode::symbol_kind>("symbol_kind")};
};
template <>
struct Tagged<Detector::Boundaries> {
  static constexpr std::string_view tag = "boundaries";
  static constexpr std::array<Field<Detector::Boundaries>, 0> fields{};
};
template <>
struct Tagged<Detector::Duplication> {
  static constexpr std::string_view tag = "duplication";
  static constexpr std::array<Field<Detector::Duplication>, 0> fields{};
};
template <>
struct Tagged<Detector::Smell> {
  static constexpr std::string_view tag = "smell";
  static constexpr Field<Detector::Smell> fields[] = {field<&Detector::Smell::smell>("smell")};
};

template <>
struct Tagged<Label::Cycle> {
  static constexpr std::string_view tag = "cycle";
  static constexpr Field<Label::Cycle> fields[] = {field<&Label::Cycle::modules>("modules")};
};
template <>
struct Tagged<Label::DeadCode> {
  static constexpr std::string_view tag = "dead_code";
  static constexpr Field<Label::DeadCode> fields[] = {
      field<&Label::DeadCode::module>("module"),
      field<&Label::DeadCode::symbol>("symbol"),
      field<&Label::DeadCode::symbol_kind>("symbol_kind"),
  };
};
template <>
struct Tagged<Label::Boundary> {
  static constexpr std::string_view tag = "boundary";
  static constexpr Field<Label::Boundary> fields[] = {
      field<&Label::Boundary::from>("from"),
      field<&Label::Boundary::to>("to"),
      field<&Label::Boundary::rule>("rule"),
  };
};
template <>
struct Tagged<Label::Clone> {
  static constexpr std::string_view tag = "clone";
  // Unlike "arity" and "files", "copy" is declared with `optional_field`.
  static constexpr Field<Label::Clone> fields[] = {
      field<&Label::Clone::arity>("arity"),
      field<&Label::Clone::files>("files"),
      optional_field<&Label::Clone::copy>("copy"),
  };
};
template <>
struct Tagged<Label::Smell> {
  static constexpr std::string_view tag = "smell";
  static constexpr Field<Label::Smell> fields[] = {
      field<&Label::Smell::smell>("smell"),
      field<&Label::Smell::file>("file"),
      field<&Label::Smell::symbol>("symbol"),
  };
};

namespace {

// Writing and reading share this one key, so the member a written record names its alternative by
// is the one the reader looks for.
constexpr std::string_view kKindKey = "kind";

// {"kind": tag, ...the fields of the alternative}
template <typename Variant>
void write_kind_tagged(JsonWriter& writer, const Variant& value) {
  // "kind" is written before any field of the alternative.
  writer.begin_object();
  writer.key(kKindKey);
  writer.text(tag_of(value));
  write_alternative_fields(writer, value);
  writer.end_object();
}

template <typename Variant>
Status read_kind_tagged(const Node& node, Variant& out) {
  // A missing or unreadable tag ends the read with that error, before any field is looked at.
  Expected<std::string_view> tag = read_tag(node, kKindKey);
  if (!tag) return std::move(tag).error();
  return read_alternative(node, *tag, out);
}

}  // namespace

// An unknown pillar name as a map key fails in the same way an unknown smell name does.
Expected<Pillar> MapKey<Pillar>::parse(std::string_view name) {
  if (std::optional<Pillar> pillar = pillar_from_name(name)) return *pillar;
  return unknown_tag(name);
}

// `Detector` and `Label` each hold their variant in `.value`, and both go through the same tagged
// form.
void Codec<Detector>::write(JsonWriter& writer, const Detector& detector) { write_kind_tagged(writer, detector.value); }
Status Codec<Detector>::read(const Node& node, Detector& out) { return read_kind_tagged(node, out.value); }

void Codec<Label>::write(JsonWriter& writer, const Label& label) { write_kind_tagged(writer, label.value); }
Status Codec<Label>::read(const Node& node, Label& out) { return read_kind_tagged(node, out.value); }

}  // namespace ravlet::json_record
