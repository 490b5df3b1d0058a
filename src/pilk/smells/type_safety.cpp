/*
 * Reports type-safety smells per function from annotation facts: too many boolean parameters,
 * loose parameter or return annotations, short string literals used as fallbacks, and returned
 * tuples larger than a limit. When loose typing is on at high strictness, it also flags type
 * aliases whose value is loose or primitive. Annotations are looked up by function name and
 * parameter name, and the language's TypingSemantics decides what counts as bool, loose or
 * primitive. Multi-line annotations are folded to one line before going into messages.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pilk/smells/detectors.h"
#include "pilk/smells/rule_helpers.h"
#include "profiles/registry.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

bool is_reported(AnnotationLooseness tier, Strictness strictness) {
  // Tiers and strictness share one order: a tier is reported when its value is at most the
  // strictness value, so a higher strictness reports more tiers.
  return static_cast<int>(tier) <= static_cast<int>(strictness);
}

std::string_view annotation_base(std::string_view annotation) {
  // Cuts at the first [ or < so type arguments are ignored: "Tuple[int, str]" gives "Tuple".
  return trim_white_space(annotation.substr(0, annotation.find_first_of("[<")));
}

bool is_tuple_base(std::string_view annotation) {
  std::string_view base = annotation_base(annotation);
  return base == "tuple" || base == "Tuple";
}

const std::string* find_parameter_annotation(const AnnotationFacts& annotations, const FunctionFacts& function,
                                             const std::string& parameter) {
  // The key is the function's name, so functions sharing a name share their annotations.
  auto found = annotations.parameter_annotations.find(NamePair{function.name, parameter});
  return found != annotations.parameter_annotations.end() ? &found->second : nullptr;
}

const std::string* find_return_annotation(const AnnotationFacts& annotations, const FunctionFacts& function) {
  auto found = annotations.return_annotations.find(function.name);
  return found != annotations.return_annotations.end() ? &found->second : nullptr;
}

// An annotation written over several lines is shown on one, as a message is one line: a run of
// blanks that holds a line break is dropped after an opening or before a closing bracket and
// becomes one blank elsewhere. The rest is kept as written.
std::string one_line_annotation(std::string_view annotation) {
  constexpr std::string_view kBlanks = " \t\f\v\r\n";
  std::string line;
  line.reserve(annotation.size());
  std::size_t at = 0;
  while (at < annotation.size()) {
    std::size_t run = annotation.find_first_of(kBlanks, at);
    if (run == std::string_view::npos) run = annotation.size();
    line.append(annotation.substr(at, run - at));
    if (run == annotation.size()) break;
    std::size_t end = annotation.find_first_not_of(kBlanks, run);
    if (end == std::string_view::npos) end = annotation.size();
    std::string_view blanks = annotation.substr(run, end - run);
    // A run with no line break is copied unchanged, keeping the inner spacing as written.
    if (blanks.find_first_of("\r\n") == std::string_view::npos) {
      line.append(blanks);
    } else {
      // Example: "dict[\n  str,\n  int\n]" becomes "dict[str, int]". The breaks after [ and before
      // ] vanish, and the one after the comma becomes one blank.
      const bool after_opening = !line.empty() && (line.back() == '[' || line.back() == '(' || line.back() == '{');
      const bool before_closing = end < annotation.size() && (annotation[end] == ']' || annotation[end] == ')' ||
                                                              annotation[end] == '}');
      // Leading and trailing runs with a break are dropped, since line is still empty at the start
      // and end reaches the size at the end.
      if (!after_opening && !before_closing && !line.empty() && end < annotation.size()) line += ' ';
    }
    at = end;
  }
  return line;
}

// Elements named by a tuple annotation; commas inside nested brackets belong to inner types.
std::uint64_t declared_tuple_size(std::string_view annotation) {
  std::size_t open = annotation.find('[');
  // With no bracket the arity is unknown, so 0, which never raises the size in
  // check_tuple_packing.
  if (open == std::string_view::npos) return 0;
  std::string_view inner = annotation.substr(open + 1);
  // Only a final ] is stripped. Example: "tuple[int, dict[str, int]]" leaves "int, dict[str,
  // int]", whose one depth-0 comma gives size 2.
  if (inner.ends_with(']')) inner.remove_suffix(1);
  // "tuple[]" counts as zero elements.
  if (inner.empty()) return 0;
  std::uint64_t size = 1;
  std::uint64_t depth = 0;
  for (char c : inner) {
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      // depth never drops below zero, so a stray closer does not hide later top-level commas.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      ++size;
    }
  }
  return size;
}

void check_boolean_blindness(const SmellContext& context, const FunctionFacts& function, const Smells& smells,
                             std::vector<SmellFinding>& findings) {
  std::uint64_t count = 0;
  for (const std::string& parameter : function.parameters) {
    const std::string* annotation = find_parameter_annotation(context.facts.annotations, function, parameter);
    // Parameters without an annotation never count.
    if (annotation != nullptr && context.typing.is_bool_annotation(*annotation)) ++count;
  }
  // Only counts strictly above max_bool_params are reported: with a maximum of 2, three bool
  // parameters give a finding with metric 3.
  if (count <= smells.max_bool_params) return;
  findings.push_back(SmellFinding::make(
      SmellKind::boolean_blindness,
      fmt::format("{} boolean parameters — call sites are unreadable; consider an Enum or splitting the function",
                  count),
      context.path, function.start_line, context.symbol(function), ActionLevel::warning, to_metric(count),
      to_metric(smells.max_bool_params)));
}

void check_loose_function(const SmellContext& context, const FunctionFacts& function, const Smells& smells,
                          std::vector<SmellFinding>& findings) {
  const AnnotationFacts& annotations = context.facts.annotations;
  std::vector<std::string> items;
  bool any_tier = false;
  for (const std::string& parameter : function.parameters) {
    // Receiver and variadic parameters are skipped by name alone.
    if (parameter == "self" || parameter == "cls" || parameter == "args" || parameter == "kwargs") continue;
    // A value checked by a schema loader has its shape enforced there.
    if (function.validated_names.contains(parameter)) continue;
    const std::string* annotation = find_parameter_annotation(annotations, function, parameter);
    if (annotation == nullptr) continue;
    std::optional<AnnotationLooseness> tier = context.typing.is_loose_annotation(*annotation);
    // Annotations that are not loose, or whose tier lies above the configured strictness, are left
    // out.
    if (!tier || !is_reported(*tier, smells.loose_typing_strictness)) continue;
    items.push_back(fmt::format("{}: {}", parameter, one_line_annotation(*annotation)));
    // A parameter or return at the any tier raises the whole finding to warning; otherwise it
    // stays advisory.
    any_tier = any_tier || *tier == AnnotationLooseness::any;
  }
  const std::string* return_annotation = find_return_annotation(annotations, function);
  bool return_item = false;
  // Tuple returns are left to check_tuple_packing, so a loose tuple return is not reported here.
  if (return_annotation != nullptr && !is_tuple_base(*return_annotation)) {
    std::optional<AnnotationLooseness> tier = context.typing.is_loose_annotation(*return_annotation);
    if (tier && is_reported(*tier, smells.loose_typing_strictness)) {
      return_item = true;
      any_tier = any_tier || *tier == AnnotationLooseness::any;
    }
  }
  if (items.empty() && !return_item) return;

  std::vector<std::string> parts;
  if (!items.empty()) parts.push_back(fmt::format("params [{}]", fmt::join(items, ", ")));
  if (return_item) parts.push_back(fmt::format("returns {}", one_line_annotation(*return_annotation)));
  findings.push_back(SmellFinding::make(
      SmellKind::loose_typing,
      fmt::format("{} — replace loose types with {}; do not silence this with a shallow type alias",
                  fmt::join(parts, "; "), context.semantics.record_suggestion()),
      context.path, function.start_line, context.symbol(function),
      any_tier ? ActionLevel::warning : ActionLevel::advisory,
      to_metric(items.size() + (return_item ? 1 : 0)), 0));
}

void check_magic_string_default(const SmellContext& context, const FunctionFacts& function,
                                std::vector<SmellFinding>& findings) {
  // Gives one finding per function, at its first fallback line, with the number of such lines as
  // metric.
  if (function.short_default_lines.empty()) return;
  std::size_t count = function.short_default_lines.size();
  findings.push_back(SmellFinding::make(
      SmellKind::magic_string_default,
      fmt::format("{} fallback string literal(s) (`or \"\"` / `|| \"?\"` / other 0-1 char sentinels) — hidden "
                  "sentinel values; prefer a tighter contract with an optional string value or a dedicated default",
                  count),
      context.path, function.short_default_lines.front(), context.symbol(function), ActionLevel::warning,
      to_metric(count), 0));
}

void check_tuple_packing(const SmellContext& context, const FunctionFacts& function, const Smells& smells,
                         std::vector<SmellFinding>& findings) {
  std::uint64_t declared = 0;
  const std::string* return_annotation = find_return_annotation(context.facts.annotations, function);
  if (return_annotation != nullptr && is_tuple_base(*return_annotation)) {
    declared = declared_tuple_size(*return_annotation);
  }
  // Takes the larger of the declared arity and the largest tuple the body returns. Example: a
  // declared tuple[int, str] (2) and a returned triple give 3, which is reported when
  // max_tuple_return is below 3.
  std::uint64_t size = std::max(declared, function.max_returned_tuple);
  if (size <= smells.max_tuple_return) return;
  findings.push_back(SmellFinding::make(
      SmellKind::tuple_packing,
      fmt::format("returns a {}-element tuple — positional grouped data; consider {}", size,
                  context.semantics.tuple_suggestion()),
      context.path, function.start_line, context.symbol(function), ActionLevel::advisory, to_metric(size),
      to_metric(smells.max_tuple_return)));
}

}  // namespace

void detect_type_safety_smells(const SmellContext& context, std::vector<SmellFinding>& findings) {
  const Smells& smells = context.settings;
  for (const FunctionFacts& function : context.facts.functions) {
    // Boolean blindness has no switch of its own and runs for every function, while the other
    // checks follow their flags.
    check_boolean_blindness(context, function, smells, findings);
    if (smells.loose_typing) check_loose_function(context, function, smells, findings);
    if (smells.magic_string_default) check_magic_string_default(context, function, findings);
    if (smells.tuple_packing) check_tuple_packing(context, function, smells, findings);
  }
  if (!smells.loose_typing || smells.loose_typing_strictness != Strictness::high) return;
  for (const TypeAlias& alias : context.facts.annotations.type_aliases) {
    // The alias is kept when is_loose_annotation returns any tier or the value is primitive.
    // Strictness tiers do not filter aliases, since only high strictness gets here.
    if (!context.typing.is_loose_annotation(alias.value) && !context.typing.is_primitive_annotation(alias.value)) {
      continue;
    }
    // Alias findings use the alias name as their symbol and a fixed metric of 1.
    findings.push_back(SmellFinding::make(
        SmellKind::loose_typing,
        fmt::format("type alias {} = {} hides a loose type-safety contract — replace it with {} instead of a shallow "
                    "alias",
                    alias.name, one_line_annotation(alias.value), context.semantics.record_suggestion()),
        context.path, alias.line, alias.name, ActionLevel::warning, 1, 0));
  }
}

}  // namespace ravlet
