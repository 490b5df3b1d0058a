/*
 * Folds the @overload signatures of a function and its implementation into one function, so a
 * smell is reported once per function. one_function_positions maps each function to the position
 * of the first signature sharing its definition kind, index and name.
 * drop_repeated_overload_findings gives each finding to the innermost function holding its line.
 * It then erases a signature's finding when the implementation or an earlier signature of the same
 * function already gives that kind. Kinds are tracked as 64-bit masks, one bit per kind.
 */
#include "pilk/smells/overloads.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace ravlet {
namespace {

// Marks a finding whose line lies inside no function; it is the largest size_t, so it can never be
// a real position.
constexpr std::size_t kNoFunction = static_cast<std::size_t>(-1);

// What a function is: where it is defined and its name.
using FunctionKey = std::tuple<EnclosingDefinition::Kind, std::uint32_t, std::string_view>;

// The key holds a view of the function's name, so it must not outlive the function list it came
// from.
FunctionKey key_of(const FunctionFacts& function) {
  return {function.enclosing.kind, function.enclosing.index, function.name};
}

// One bit per kind index; smells.cpp checks with a static_assert that every kind index fits in 64
// bits.
std::uint64_t kind_bit(SmellKind kind) { return std::uint64_t{1} << static_cast<unsigned>(kind); }

// The position of the innermost function whose lines hold `line`.
std::size_t function_at(const std::vector<FunctionFacts>& functions, std::uint64_t line) {
  std::size_t found = kNoFunction;
  for (std::size_t position = 0; position < functions.size(); ++position) {
    const FunctionFacts& function = functions[position];
    if (function.start_line > line || function.end_line < line) continue;
    if (found == kNoFunction || function.start_line >= functions[found].start_line) found = position;
  }
  return found;
}

}  // namespace

std::vector<std::size_t> one_function_positions(const std::vector<FunctionFacts>& functions) {
  std::map<FunctionKey, std::size_t> first_signature;
  for (std::size_t position = 0; position < functions.size(); ++position) {
    const FunctionFacts& function = functions[position];
    // Only signatures enter the map, and try_emplace keeps the first position per key, so later
    // signatures map to the first one.
    if (function.is_overload) first_signature.try_emplace(key_of(function), position);
  }
  // With no signatures there is nothing to fold, and the empty result lets the caller return at
  // once.
  if (first_signature.empty()) return {};
  std::vector<std::size_t> positions(functions.size());
  for (std::size_t position = 0; position < functions.size(); ++position) {
    auto found = first_signature.find(key_of(functions[position]));
    // Example: signatures of f at 0 and 1 and its implementation at 2 all map to 0, while an
    // unrelated g at 3 maps to 3.
    positions[position] = found == first_signature.end() ? position : found->second;
  }
  return positions;
}

void drop_repeated_overload_findings(const std::vector<FunctionFacts>& functions, std::vector<SmellFinding>& findings) {
  const std::vector<std::size_t> one_function = one_function_positions(functions);
  if (one_function.empty()) return;

  // By the position of the first signature: the kinds the implementation gives, and those a
  // signature has given so far.
  std::map<std::size_t, std::uint64_t> implemented;
  std::map<std::size_t, std::uint64_t> reported;
  std::vector<std::size_t> owners;
  owners.reserve(findings.size());
  for (const SmellFinding& finding : findings) {
    const std::size_t owner = function_at(functions, finding.line);
    owners.push_back(owner);
    // Only an implementation that has signatures records kinds, because its mapped position
    // differs from its own.
    if (owner != kNoFunction && !functions[owner].is_overload && one_function[owner] != owner) {
      implemented[one_function[owner]] |= kind_bit(finding.kind);
    }
  }
  std::size_t kept = 0;
  for (std::size_t index = 0; index < findings.size(); ++index) {
    const std::size_t owner = owners[index];
    if (owner != kNoFunction && functions[owner].is_overload) {
      const std::size_t first = one_function[owner];
      const std::uint64_t bit = kind_bit(findings[index].kind);
      std::uint64_t& given = reported[first];
      // The first signature finding of a kind, in findings order, survives unless the
      // implementation gives that kind.
      if (((implemented[first] | given) & bit) != 0) continue;
      given |= bit;
    }
    // Compacts the kept findings in place, keeping their order, and resize drops the leftover
    // tail.
    if (kept != index) findings[kept] = std::move(findings[index]);
    ++kept;
  }
  findings.resize(kept);
}

}  // namespace ravlet
