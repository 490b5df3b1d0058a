/*
 * Reports parameters that are mutated or rebound, variables read through many distinct string keys
 * (implicit schema), and membership tests against literal string lists. Key sets start as each
 * function's own string subscripts. They are then widened by carrying the keys a callee reads
 * through a parameter back to the caller's parameter passed in that position, over a bounded
 * number of passes. Each function's findings are appended in a fixed order.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "pilk/smells/detectors.h"
#include "pilk/smells/rule_helpers.h"
#include "profiles/registry.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Each pass carries keys one call further, so chains longer than four calls contribute nothing.
constexpr std::size_t kMaximumPropagationPasses = 4;

using KeySets = TextMap<TextSet>;

bool is_receiver(std::string_view name) { return name == "self" || name == "cls"; }

std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

bool is_parameter(const FunctionFacts& function, std::string_view name) {
  return std::find(function.parameters.begin(), function.parameters.end(), name) != function.parameters.end();
}

// Keys a callee reads through a parameter count for the caller's argument in that position,
// carried along call chains of up to four calls.
std::vector<KeySets> propagate_key_sets(const std::vector<FunctionFacts>& functions) {
  // With duplicate names, the later function wins because insert_or_assign overwrites.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t position = 0; position < functions.size(); ++position) {
    index.insert_or_assign(functions[position].name, position);
  }
  std::vector<KeySets> key_sets;
  key_sets.reserve(functions.size());
  for (const FunctionFacts& function : functions) key_sets.push_back(function.string_key_subscripts);
  // A file with fewer functions than the cap runs fewer passes, and an empty file runs none.
  std::size_t passes = std::min(functions.size(), kMaximumPropagationPasses);
  for (std::size_t pass = 0; pass < passes; ++pass) {
    // Reading callee keys from the previous pass makes each pass advance exactly one call level,
    // whatever order callers are visited in. If c(p) reads p["k"], b(q) calls c(q) and a(r) calls
    // b(r), then pass 1 gives b's q the key "k", and a's r gets it only in pass 2.
    const std::vector<KeySets> snapshot = key_sets;
    for (std::size_t caller = 0; caller < functions.size(); ++caller) {
      const FunctionFacts& function = functions[caller];
      for (const CallArguments& call : function.call_arguments) {
        auto callee = index.find(call.callee);
        if (callee == index.end()) continue;
        const FunctionFacts& target = functions[callee->second];
        for (std::size_t position = 0; position < call.arguments.size(); ++position) {
          const std::string& argument = call.arguments[position];
          // Only an argument that is one of the caller's own parameters picks up keys; empty
          // argument text is skipped.
          if (argument.empty() || !is_parameter(function, argument)) continue;
          // Arguments beyond the callee's parameter list have no parameter to take keys from.
          if (position >= target.parameters.size()) continue;
          const KeySets& callee_keys = snapshot[callee->second];
          auto keys = callee_keys.find(target.parameters[position]);
          if (keys == callee_keys.end()) continue;
          auto mine = key_sets[caller].find(argument);
          // The caller's entry for the argument is created on its first propagated key.
          if (mine == key_sets[caller].end()) mine = key_sets[caller].emplace(argument, TextSet{}).first;
          mine->second.insert(keys->second.begin(), keys->second.end());
        }
      }
    }
  }
  return key_sets;
}

const std::string* find_annotation(const AnnotationFacts& annotations, const FunctionFacts& function,
                                   std::string_view variable) {
  // A parameter annotation for this function takes precedence over a file-level variable type;
  // with neither, the result is nullptr.
  auto parameter = annotations.parameter_annotations.find(NamePair{function.name, std::string(variable)});
  if (parameter != annotations.parameter_annotations.end()) return &parameter->second;
  auto name = annotations.variable_types.find(variable);
  return name != annotations.variable_types.end() ? &name->second : nullptr;
}

// The function turns the keys into a typed object of its own return type.
bool builds_declared_record(const SmellContext& context, const FunctionFacts& function) {
  const AnnotationFacts& annotations = context.facts.annotations;
  auto returned = annotations.return_annotations.find(function.name);
  if (returned == annotations.return_annotations.end()) return false;
  if (!context.typing.mentions_domain_type(returned->second)) return false;
  std::string_view text = returned->second;
  // Keeps the annotation up to its first `[` or `<`, trimmed: `Record[int]` gives `Record`, which
  // must appear among the function's returned calls.
  std::string_view base = trim_white_space(text.substr(0, text.find_first_of("[<")));
  return function.returned_calls.find(base) != function.returned_calls.end();
}

}  // namespace

void detect_mutation_smells(const SmellContext& context, std::vector<SmellFinding>& findings) {
  const Smells& smells = context.settings;
  const std::vector<FunctionFacts>& functions = context.facts.functions;
  std::vector<KeySets> key_sets = propagate_key_sets(functions);
  for (std::size_t position = 0; position < functions.size(); ++position) {
    const FunctionFacts& function = functions[position];
    auto add = [&](SmellKind kind, std::string message, ActionLevel level, std::uint64_t metric,
                   std::uint64_t threshold) {
      findings.push_back(SmellFinding::make(kind, std::move(message), context.path, function.start_line,
                                            context.symbol(function), level, static_cast<std::uint32_t>(metric),
                                            static_cast<std::uint32_t>(threshold)));
    };
    if (smells.param_mutation) {
      std::vector<std::string_view> mutated;
      for (const std::string& parameter : function.parameters) {
        if (is_receiver(parameter)) continue;
        bool direct = function.mutated_names.find(parameter) != function.mutated_names.end();
        // Attribute mutations count only when param_attr_mutation is set.
        bool through_attribute = smells.param_attr_mutation &&
                                 function.attribute_mutated_names.find(parameter) != function.attribute_mutated_names.end();
        if (direct || through_attribute) mutated.push_back(parameter);
      }
      if (!mutated.empty()) {
        add(SmellKind::mutated_parameter,
            fmt::format("mutates input parameter(s) [{}] — caller-visible side effect; return a new value instead",
                        joined(mutated)),
            ActionLevel::warning, mutated.size(), 0);
      }
    }
    if (smells.param_reassignment) {
      std::vector<std::string_view> rebound;
      for (const std::string& parameter : function.parameters) {
        // A single assignment to a parameter's name is enough to count it as rebound.
        if (!is_receiver(parameter) && function.assignment_counts.contains(parameter)) rebound.push_back(parameter);
      }
      if (!rebound.empty()) {
        add(SmellKind::reassigned_parameter, fmt::format("rebinds input parameter(s) [{}]", joined(rebound)),
            ActionLevel::advisory, rebound.size(), 0);
      }
    }
    // A minimum of 0 turns the implicit-schema check off.
    if (smells.implicit_schema_min_keys != 0) {
      // By name, so that the same tree always gives the same findings.
      std::vector<std::pair<std::string_view, std::size_t>> schemas;
      for (const auto& [variable, keys] : key_sets[position]) {
        if (keys.size() >= smells.implicit_schema_min_keys) schemas.emplace_back(variable, keys.size());
      }
      std::sort(schemas.begin(), schemas.end());
      for (const auto& [variable, count] : schemas) {
        const std::string* annotation = find_annotation(context.facts.annotations, function, variable);
        // An annotated variable is reported only when its annotation is a mapping; an unannotated
        // one always qualifies.
        if (annotation != nullptr && !context.typing.is_mapping_annotation(*annotation)) continue;
        if (function.validated_names.find(variable) != function.validated_names.end()) continue;
        // This exemption depends only on the function, so a function that builds its declared
        // record reports none of its variables.
        if (builds_declared_record(context, function)) continue;
        add(SmellKind::implicit_schema,
            fmt::format("`{}` accessed via {} distinct string keys — implicit schema; consider {}", variable, count,
                        context.semantics.record_suggestion()),
            ActionLevel::advisory, count, smells.implicit_schema_min_keys);
      }
    }
    // Needs both its flag and at least one literal membership test.
    if (smells.literal_membership && function.literal_membership_count != 0) {
      add(SmellKind::literal_membership,
          fmt::format("{} membership test(s) against literal string lists — stringly-typed categories; consider an Enum",
                      function.literal_membership_count),
          ActionLevel::advisory, function.literal_membership_count, 0);
    }
  }
}

}  // namespace ravlet
