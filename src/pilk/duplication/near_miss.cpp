#include "pilk/duplication/near_miss.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

#include "util/siphash.h"

namespace ravlet::duplication {
namespace {

constexpr std::string_view kConsistentRenameHint = "consistent-rename clone";

// Classes 0 to 10 are structural; identifiers (11) and literals (12) are renamed.
constexpr std::uint8_t kFirstRenamedClass = 11;
constexpr std::uint64_t kStructuralBit = std::uint64_t{1} << 63;

struct FunctionInstance {
  std::span<const std::uint64_t> raw_values;
  std::span<const std::uint8_t> classes;
  const std::string* file = nullptr;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
};

struct RenameHash {
  std::size_t operator()(std::uint64_t value) const noexcept {
    return static_cast<std::size_t>((value * 0x9e3779b97f4a7c15ULL) >> 17);
  }
};

// Structural tokens keep their value with the top bit set; names and literals become the
// number of their first appearance in the window, so a consistent renaming gives equal lists.
class Normalizer {
 public:
  const std::vector<std::uint64_t>& normalize(const FunctionInstance& instance) {
    renaming_.clear();
    normalized_.clear();
    normalized_.reserve(instance.raw_values.size());
    for (std::size_t k = 0; k < instance.raw_values.size(); ++k) {
      const std::uint64_t value = instance.raw_values[k];
      if (instance.classes[k] < kFirstRenamedClass) {
        normalized_.push_back(value | kStructuralBit);
      } else {
        normalized_.push_back(renaming_.try_emplace(value, renaming_.size()).first->second);
      }
    }
    return normalized_;
  }

 private:
  std::unordered_map<std::uint64_t, std::uint64_t, RenameHash> renaming_;
  std::vector<std::uint64_t> normalized_;
};

std::uint64_t hash_sequence(const std::vector<std::uint64_t>& values) {
  std::uint64_t state = values.size();
  for (std::uint64_t value : values) {
    state = (state ^ value) * 0x100000001b3ULL;
    state ^= state >> 29;
  }
  return state;
}

// The tokens whose start line lies within [start_line, end_line]; positions are in line order.
std::pair<std::size_t, std::size_t> function_window(const SourceFacts& facts, std::size_t count,
                                                    std::uint64_t start_line, std::uint64_t end_line) {
  const auto begin = facts.token_positions.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(count);
  const auto first = std::partition_point(begin, end, [&](const ravlet::TokenPosition& p) { return p.start_line < start_line; });
  const auto past = std::partition_point(begin, end, [&](const ravlet::TokenPosition& p) { return p.start_line <= end_line; });
  const auto from = static_cast<std::size_t>(first - begin);
  const auto to = static_cast<std::size_t>(past - begin);
  return {from, std::max(from, to)};
}

}  // namespace

std::vector<CloneGroup> detect_near_miss_clones(const std::vector<const SourceFile*>& files, std::uint64_t threshold) {
  // Lists in order of their first function, so the output does not follow the hash order. Only
  // the hash of a normalized list is kept; the first function of a list is normalized again to
  // compare in full when the hashes agree.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> lists_by_hash;
  std::vector<std::vector<FunctionInstance>> lists;
  Normalizer normalizer;
  Normalizer representative;

  for (const SourceFile* file : files) {
    const SourceFacts& facts = *file->facts;
    const std::size_t count =
        std::min({facts.token_classes.size(), facts.token_hashes.size(), facts.token_positions.size()});
    for (const FunctionFacts& function : facts.functions) {
      const auto [from, to] = function_window(facts, count, function.start_line, function.end_line);
      const std::size_t size = to - from;
      if (size < threshold) continue;
      const FunctionInstance instance{std::span(facts.token_hashes).subspan(from, size),
                                      std::span(facts.token_classes).subspan(from, size), &file->path,
                                      function.start_line, function.end_line};
      const std::vector<std::uint64_t>& normalized = normalizer.normalize(instance);
      std::vector<std::size_t>& candidates = lists_by_hash[hash_sequence(normalized)];
      auto same = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t list) {
        return representative.normalize(lists[list].front()) == normalized;
      });
      if (same == candidates.end()) {
        candidates.push_back(lists.size());
        lists.push_back({instance});
      } else {
        lists[*same].push_back(instance);
      }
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
    // Every copy renames the same code: the shared renamed form is what the group copies.
    SipHasher13 hasher;
    for (std::uint64_t value : normalizer.normalize(list.front())) hasher.write_u64_le(value);
    group.content_digest = hasher.finish();
    for (const FunctionInstance& instance : list) {
      group.occurrences.push_back({*instance.file, instance.start_line, instance.end_line});
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace ravlet::duplication
