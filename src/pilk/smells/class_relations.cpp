/*
 * Detects class-level smells in one file's parsed facts: methods that read another object's data
 * more than their own, receivers whose private members are reached from outside, and subclasses
 * that mostly stub out their methods. Feature envy runs both the method check and the
 * private-member check. Receiver names are resolved to classes through the instance bindings in
 * the facts, per function first and then per file. Findings are appended to the caller's vector:
 * methods and classes in fact order, receivers in name order.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "pilk/smells/detectors.h"

namespace ravlet {
namespace {

// A subclass needs at least two stub methods before it counts as refusing its bequest.
constexpr std::uint64_t kMinimumStubs = 2;
// A receiver must be read through at least three times before a method can count as envious.
constexpr std::uint64_t kMinimumEnviedAccesses = 3;
constexpr std::string_view kSelf = "self";

// One leading underscore: `_name` and `_` itself, but not `__name`.
bool is_private_member(std::string_view name) { return name.starts_with('_') && !name.starts_with("__"); }

// The receiver, other than `self`, read through most often; ties go to the name that sorts first.
std::pair<const std::string*, std::uint64_t> most_used_receiver(const TextMap<std::uint64_t>& counts) {
  // The returned pointer points into counts, so it is valid only while that map lives unchanged.
  const std::string* envied = nullptr;
  std::uint64_t most = 0;
  for (const auto& [name, count] : counts) {
    if (name == kSelf) continue;
    if (envied == nullptr || count > most || (count == most && name < *envied)) {
      envied = &name;
      most = count;
    }
  }
  return {envied, most};
}

// The innermost class around a method: the latest-starting class whose lines hold the method's.
std::string_view enclosing_class_name(const std::vector<ClassFacts>& classes, const FunctionFacts& method) {
  const ClassFacts* enclosing = nullptr;
  for (const ClassFacts& class_facts : classes) {
    // Classes that start after the method or end before it cannot enclose it.
    if (class_facts.start_line > method.start_line || class_facts.end_line < method.end_line) continue;
    if (enclosing == nullptr || class_facts.start_line >= enclosing->start_line) enclosing = &class_facts;
  }
  return enclosing != nullptr ? std::string_view(enclosing->name) : std::string_view();
}

void detect_envious_methods(const SmellContext& context, std::vector<SmellFinding>& findings) {
  for (const FunctionFacts& function : context.facts.functions) {
    if (!function.is_method) continue;
    auto self = function.receiver_attribute_counts.find(kSelf);
    // Methods that never touch self are skipped, so a method without its own data is never
    // reported.
    if (self == function.receiver_attribute_counts.end() || self->second == 0) continue;
    std::uint64_t own = self->second;
    auto [envied, accesses] = most_used_receiver(function.receiver_attribute_counts);
    // Example: with 2 own accesses, 5 reads of another receiver are reported (5 > 4), while 4
    // reads are not.
    if (envied == nullptr || accesses < kMinimumEnviedAccesses || accesses <= 2 * own) continue;
    std::optional<std::string_view> class_name = bound_instance_class(context.facts, function.name, *envied);
    // Working on another instance of its own class is no reason to move a method.
    if (!class_name || *class_name == enclosing_class_name(context.facts.classes, function)) continue;
    findings.push_back(SmellFinding::make(
        SmellKind::feature_envy,
        fmt::format("accesses `{0}` ({1}) {2}× vs. own data {3}× — behavior may belong on {1}", *envied, *class_name,
                    accesses, own),
        context.path, function.start_line, context.symbol(function), ActionLevel::warning,
        static_cast<std::uint32_t>(accesses), static_cast<std::uint32_t>(own)));
  }
}

// The receivers of the file's member accesses, taken in name order so that a file always lists its
// findings the same way.
void detect_intimate_receivers(const SmellContext& context, std::vector<SmellFinding>& findings) {
  const TextMap<std::string>& bindings = context.facts.file_instance_bindings;
  // Without file-level bindings no receiver can resolve to a class, so nothing is reported.
  if (bindings.empty()) return;
  struct Receiver {
    std::string_view name;
    std::string_view class_name;
    const TextSet* members;
  };
  std::vector<Receiver> receivers;
  for (const auto& [name, members] : context.facts.attributes_by_name) {
    if (name == kSelf) continue;
    auto bound = bindings.find(name);
    // Only receivers bound to a class known to the context are considered.
    if (bound == bindings.end() || !context.class_names.contains(bound->second)) continue;
    receivers.push_back(Receiver{name, bound->second, &members});
  }
  std::sort(receivers.begin(), receivers.end(),
            [](const Receiver& left, const Receiver& right) { return left.name < right.name; });
  for (const Receiver& receiver : receivers) {
    std::vector<std::string_view> privates;
    for (const std::string& member : *receiver.members) {
      // Dunder names are not counted as private.
      if (is_private_member(member)) privates.push_back(member);
    }
    if (privates.empty()) continue;
    std::sort(privates.begin(), privates.end());
    findings.push_back(SmellFinding::make(SmellKind::inappropriate_intimacy,
                                          fmt::format("`{}` ({}) reaches into private member(s): {}", receiver.name,
                                                      receiver.class_name, fmt::join(privates, ", ")),
                                          context.path, 0, receiver.name, ActionLevel::advisory,
                                          static_cast<std::uint32_t>(privates.size()), 0));
  }
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

}  // namespace

std::optional<std::string_view> bound_instance_class(const SourceFacts& facts, std::string_view function,
                                                     std::string_view name) {
  // The empty check avoids building the two key strings when there are no function-level bindings;
  // a binding inside the function wins over one for the whole file.
  if (!facts.function_instance_bindings.empty()) {
    auto local = facts.function_instance_bindings.find(NamePair{std::string(function), std::string(name)});
    if (local != facts.function_instance_bindings.end()) return local->second;
  }
  auto file_level = facts.file_instance_bindings.find(name);
  if (file_level != facts.file_instance_bindings.end()) return file_level->second;
  return std::nullopt;
}

void detect_feature_envy(const SmellContext& context, std::vector<SmellFinding>& findings) {
  detect_envious_methods(context, findings);
  detect_intimate_receivers(context, findings);
}

void detect_refused_bequest(const SmellContext& context, std::vector<SmellFinding>& findings) {
  for (const ClassFacts& class_facts : context.facts.classes) {
    // Only concrete classes with at least one base are checked.
    if (class_facts.bases.empty() || class_facts.is_abstract) continue;
    std::uint64_t stubs = class_facts.stub_methods.size();
    // Example: 2 stubs out of 4 methods are reported (4 >= 4), while 2 out of 5 are not; a class
    // with no methods counts as 1.
    std::uint64_t methods = std::max<std::uint64_t>(class_facts.methods.size(), 1);
    if (stubs < kMinimumStubs || 2 * stubs < methods) continue;
    findings.push_back(SmellFinding::make(
        SmellKind::refused_bequest,
        fmt::format("{} of {} methods are stubs (pass/NotImplementedError) despite inheriting {} — refused bequest",
                    stubs, methods, joined(class_facts.bases)),
        context.path, class_facts.start_line, context.symbol(class_facts), ActionLevel::warning,
        static_cast<std::uint32_t>(stubs), static_cast<std::uint32_t>(methods)));
  }
}

}  // namespace ravlet
