#include "pilk/duplication/near_miss.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

namespace ravlet::duplication {
namespace {

constexpr std::string_view kConsistentRenameHint = "consistent-rename clone";

// Classes 0 to 10 are structural; identifiers (11) and literals (12) are renamed.
constexpr std::uint8_t kFirstRenamedClass = 11;
constexpr std::uint64_t kStructuralBit = std::uint64_t{1} << 63;

struct FunctionInstance {
  std::span<const std::uint64_t> raw_values;
  const std::string* file = nullptr;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
};

struct SequenceHash {
  std::size_t operator()(const std::vector<std::uint64_t>& values) const noexcept {
    std::uint64_t state = values.size();
    for (std::uint64_t value : values) {
      state = (state ^ value) * 0x100000001b3ULL;
      state ^= state >> 29;
    }
    return static_cast<std::size_t>(state);
  }
};

struct RenameHash {
  std::size_t operator()(std::uint64_t value) const noexcept {
    return static_cast<std::size_t>((value * 0x9e3779b97f4a7c15ULL) >> 17);
  }
};

// The tokens whose start line lies within [start_line, end_line]; positions are in line order.
std::pair<std::size_t, std::size_t> function_window(const SourceFacts& facts, std::size_t count,
                                                    std::uint64_t start_line, std::uint64_t end_line) {
  const auto begin = facts.token_positions.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(count);
  const auto first = std::partition_point(begin, end, [&](const TokenPosition& p) { return p.start_line < start_line; });
  const auto past = std::partition_point(begin, end, [&](const TokenPosition& p) { return p.start_line <= end_line; });
  const auto from = static_cast<std::size_t>(first - begin);
  const auto to = static_cast<std::size_t>(past - begin);
  return {from, std::max(from, to)};
}

}  // namespace

std::vector<CloneGroup> detect_near_miss_clones(const std::vector<const SourceFile*>& files, std::uint64_t threshold) {
  // Lists in order of their first function, so the output does not follow the hash order.
  std::unordered_map<std::vector<std::uint64_t>, std::size_t, SequenceHash> list_by_sequence;
  std::vector<std::vector<FunctionInstance>> lists;
  std::unordered_map<std::uint64_t, std::uint64_t, RenameHash> renaming;
  std::vector<std::uint64_t> normalized;

  for (const SourceFile* file : files) {
    const SourceFacts& facts = *file->facts;
    const std::size_t count =
        std::min({facts.token_classes.size(), facts.token_hashes.size(), facts.token_positions.size()});
    for (const FunctionFacts& function : facts.functions) {
      const auto [from, to] = function_window(facts, count, function.start_line, function.end_line);
      const std::size_t size = to - from;
      if (size < threshold) continue;
      renaming.clear();
      normalized.clear();
      normalized.reserve(size);
      for (std::size_t k = from; k < to; ++k) {
        const std::uint64_t value = facts.token_hashes[k];
        if (facts.token_classes[k] < kFirstRenamedClass) {
          normalized.push_back(value | kStructuralBit);
        } else {
          normalized.push_back(renaming.try_emplace(value, renaming.size()).first->second);
        }
      }
      FunctionInstance instance{std::span(facts.token_hashes).subspan(from, size), &file->path, function.start_line,
                                function.end_line};
      auto [entry, inserted] = list_by_sequence.try_emplace(normalized, lists.size());
      if (inserted) lists.emplace_back();
      lists[entry->second].push_back(instance);
    }
  }

  std::vector<CloneGroup> groups;
  for (const std::vector<FunctionInstance>& list : lists) {
    if (list.size() < 2) continue;
    const std::span<const std::uint64_t> first = list.front().raw_values;
    const bool exact_copies = std::all_of(list.begin() + 1, list.end(), [&](const FunctionInstance& instance) {
      return std::equal(first.begin(), first.end(), instance.raw_values.begin(), instance.raw_values.end());
    });
    if (exact_copies) continue;
    CloneGroup group;
    group.action = ActionLevel::advisory;
    group.token_length = first.size();
    group.hint = std::string(kConsistentRenameHint);
    for (const FunctionInstance& instance : list) {
      group.occurrences.push_back({*instance.file, instance.start_line, instance.end_line});
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace ravlet::duplication
