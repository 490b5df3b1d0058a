#include "mcp/gate/likeness.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "util/utf8_text.h"

namespace ravlet::mcp {
namespace {

bool is_blank_line(std::string_view line) { return trim_white_space(line).empty(); }

// The hunks as one automaton over the text's lines, each line a symbol: every place where one of
// them ends is found in one pass over the text, and each pass over a line costs what the hunks'
// shared beginnings allow, never a hunk's length again.
class HunkAutomaton {
 public:
  static constexpr std::uint32_t kRoot = 0;

  HunkAutomaton() : depth_{0}, fail_{kRoot}, longest_{0} {}

  void add(std::span<const std::uint32_t> symbols) {
    std::uint32_t node = kRoot;
    for (const std::uint32_t symbol : symbols) {
      auto [child, added] = children_.try_emplace(key(node, symbol), static_cast<std::uint32_t>(depth_.size()));
      if (added) {
        depth_.push_back(depth_[node] + 1);
        fail_.push_back(kRoot);
        longest_.push_back(0);
      }
      node = child->second;
    }
    longest_[node] = depth_[node];
  }

  // Once every hunk is added: where each node goes on a symbol it has no child for, and the
  // longest hunk each node's lines end with.
  void finish() {
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> below(depth_.size());
    for (const auto& [edge, child] : children_) below[edge >> 32].emplace_back(static_cast<std::uint32_t>(edge), child);
    std::deque<std::uint32_t> pending{kRoot};
    while (!pending.empty()) {
      const std::uint32_t node = pending.front();
      pending.pop_front();
      for (const auto& [symbol, child] : below[node]) {
        if (node != kRoot) {
          std::uint32_t fallback = fail_[node];
          while (fallback != kRoot && !children_.contains(key(fallback, symbol))) fallback = fail_[fallback];
          auto next = children_.find(key(fallback, symbol));
          fail_[child] = next == children_.end() ? kRoot : next->second;
        }
        longest_[child] = std::max(longest_[child], longest_[fail_[child]]);
        pending.push_back(child);
      }
    }
  }

  std::uint32_t next(std::uint32_t node, std::uint32_t symbol) const {
    for (;;) {
      if (auto child = children_.find(key(node, symbol)); child != children_.end()) return child->second;
      if (node == kRoot) return kRoot;
      node = fail_[node];
    }
  }

  // How many lines the longest hunk that ends at `node` holds; 0 for none.
  std::uint32_t longest_ending(std::uint32_t node) const { return longest_[node]; }

 private:
  static std::uint64_t key(std::uint32_t node, std::uint32_t symbol) {
    return (static_cast<std::uint64_t>(node) << 32) | symbol;
  }

  std::unordered_map<std::uint64_t, std::uint32_t> children_;
  std::vector<std::uint32_t> depth_;
  std::vector<std::uint32_t> fail_;
  std::vector<std::uint32_t> longest_;
};

}  // namespace

std::vector<LineRange> lines_like(std::span<const std::string_view> text, std::span<const LineRange> candidates,
                                  std::span<const std::span<const std::string>> hunks) {
  std::vector<LineRange> like;
  if (text.empty() || candidates.empty() || hunks.empty()) return like;
  std::vector<bool> candidate(text.size(), false);
  for (const LineRange& range : candidates) {
    for (std::uint64_t line = range.start; line <= range.end && line <= text.size(); ++line) {
      candidate[line - 1] = true;
    }
  }
  // Each distinct line of the text is one symbol; a hunk with a line the text has not stands
  // nowhere.
  std::unordered_map<std::string_view, std::uint32_t> symbols;
  std::vector<std::uint32_t> symbol_of(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    symbol_of[at] = symbols.try_emplace(text[at], static_cast<std::uint32_t>(symbols.size())).first->second;
  }
  HunkAutomaton automaton;
  bool any = false;
  std::vector<std::uint32_t> hunk_symbols;
  for (std::span<const std::string> hunk : hunks) {
    auto first = std::find_if(hunk.begin(), hunk.end(), [](const std::string& line) { return !is_blank_line(line); });
    auto last = std::find_if(hunk.rbegin(), hunk.rend(), [](const std::string& line) { return !is_blank_line(line); });
    if (first == hunk.end()) continue;
    const auto end = last.base();
    if (std::count_if(first, end, [](const std::string& line) { return !is_blank_line(line); }) < 2) continue;
    hunk_symbols.clear();
    bool stands_somewhere = true;
    for (auto line = first; line != end && stands_somewhere; ++line) {
      auto found = symbols.find(*line);
      stands_somewhere = found != symbols.end();
      if (stands_somewhere) hunk_symbols.push_back(found->second);
    }
    if (!stands_somewhere) continue;
    automaton.add(hunk_symbols);
    any = true;
  }
  if (!any) return like;
  automaton.finish();

  // Where a hunk ends, the lines it covers, counted as one more at its first line and one fewer
  // after its last.
  std::vector<std::int64_t> starts_minus_ends(text.size() + 1, 0);
  std::uint32_t node = HunkAutomaton::kRoot;
  for (std::size_t at = 0; at < text.size(); ++at) {
    node = automaton.next(node, symbol_of[at]);
    // The longest hunk ending here covers every shorter one that does.
    if (const std::uint32_t length = automaton.longest_ending(node); length != 0) {
      ++starts_minus_ends[at + 1 - length];
      --starts_minus_ends[at + 1];
    }
  }
  std::int64_t covering = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    covering += starts_minus_ends[at];
    if (covering == 0 || !candidate[at]) continue;
    const std::uint64_t line = at + 1;
    if (!like.empty() && like.back().end + 1 == line) {
      like.back().end = line;
    } else {
      like.push_back(LineRange{line, line});
    }
  }
  return like;
}

}  // namespace ravlet::mcp
