#include "pilk/duplication/suffix_array.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "platform/memory.h"

namespace ravlet {
namespace {

using Index = std::uint32_t;
constexpr Index kEmpty = std::numeric_limits<Index>::max();

// The induction scans read the text at the positions the array holds, in no order the cache can
// guess; asking for the symbol some entries early hides part of those misses.
constexpr std::size_t kLookAhead = 32;

inline void prefetch_symbol_before(std::span<const Index> text, Index position) {
#if defined(__GNUC__) || defined(__clang__)
  if (position != kEmpty && position >= 1) __builtin_prefetch(text.data() + position - 1);
#else
  (void)text;
  (void)position;
#endif
}

// Below this size a comparison sort is faster than setting up the buckets.
constexpr std::size_t kNaiveLimit = 16;

std::vector<Index> sort_suffixes_naively(std::span<const Index> text) {
  std::vector<Index> order(text.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<Index>(i);
  std::sort(order.begin(), order.end(), [&](Index left, Index right) {
    return std::lexicographical_compare(text.begin() + left, text.end(), text.begin() + right, text.end());
  });
  return order;
}

// `upper` is the largest symbol that may occur. `workspace` numbers the LMS positions; each level
// is done with it before the next level takes it over.
std::vector<Index> induced_sort(std::span<const Index> text, Index upper, std::vector<Index>& workspace) {
  const std::size_t n = text.size();
  if (n < kNaiveLimit) return sort_suffixes_naively(text);

  // is_small[i]: the suffix at i is smaller than the one at i + 1 (an S-type position).
  std::vector<bool> is_small(n, false);
  for (std::size_t i = n - 1; i-- > 0;) {
    is_small[i] = text[i] == text[i + 1] ? is_small[i + 1] : text[i] < text[i + 1];
  }

  // Bucket bounds: large_start[c] where the L-type suffixes of c begin, small_start[c] where the
  // S-type ones begin.
  std::vector<Index> large_start(static_cast<std::size_t>(upper) + 2, 0);
  std::vector<Index> small_start(static_cast<std::size_t>(upper) + 2, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (is_small[i]) {
      ++large_start[text[i] + 1];
    } else {
      ++small_start[text[i]];
    }
  }
  for (std::size_t c = 0; c <= upper; ++c) {
    small_start[c] += large_start[c];
    if (c < upper) large_start[c + 1] += small_start[c];
  }

  std::vector<Index> suffix_array;
  platform::reserve_with_large_pages(suffix_array, n);
  suffix_array.resize(n);
  std::vector<Index> bucket(static_cast<std::size_t>(upper) + 2);
  auto induce = [&](const std::vector<Index>& lms_positions) {
    std::fill(suffix_array.begin(), suffix_array.end(), kEmpty);
    std::copy(small_start.begin(), small_start.end(), bucket.begin());
    for (Index position : lms_positions) {
      if (position == n) continue;
      suffix_array[bucket[text[position]]++] = position;
    }
    std::copy(large_start.begin(), large_start.end(), bucket.begin());
    suffix_array[bucket[text[n - 1]]++] = static_cast<Index>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kLookAhead < n) prefetch_symbol_before(text, suffix_array[i + kLookAhead]);
      const Index value = suffix_array[i];
      if (value != kEmpty && value >= 1 && !is_small[value - 1]) {
        suffix_array[bucket[text[value - 1]]++] = value - 1;
      }
    }
    std::copy(large_start.begin(), large_start.end(), bucket.begin());
    for (std::size_t i = n; i-- > 0;) {
      if (i >= kLookAhead) prefetch_symbol_before(text, suffix_array[i - kLookAhead]);
      const Index value = suffix_array[i];
      if (value != kEmpty && value >= 1 && is_small[value - 1]) {
        suffix_array[--bucket[text[value - 1] + 1]] = value - 1;
      }
    }
  };

  // Leftmost S-type positions, numbered in text order.
  if (workspace.size() < n + 1) workspace.resize(n + 1);
  const std::span<Index> lms_number(workspace.data(), n + 1);
  std::fill(lms_number.begin(), lms_number.end(), kEmpty);
  std::size_t lms_total = 0;
  for (std::size_t i = 1; i < n; ++i) lms_total += !is_small[i - 1] && is_small[i] ? 1 : 0;
  std::vector<Index> lms_positions;
  platform::reserve_with_large_pages(lms_positions, lms_total);
  for (std::size_t i = 1; i < n; ++i) {
    if (!is_small[i - 1] && is_small[i]) {
      lms_number[i] = static_cast<Index>(lms_positions.size());
      lms_positions.push_back(static_cast<Index>(i));
    }
  }
  const std::size_t lms_count = lms_positions.size();

  induce(lms_positions);
  if (lms_count == 0) return suffix_array;

  std::vector<Index> sorted_lms;
  platform::reserve_with_large_pages(sorted_lms, lms_count);
  for (Index value : suffix_array) {
    if (value != kEmpty && lms_number[value] != kEmpty) sorted_lms.push_back(value);
  }

  // Name the LMS substrings: equal substrings share a name, names rise with the sorted order.
  std::vector<Index> reduced(lms_count);
  Index reduced_upper = 0;
  reduced[lms_number[sorted_lms[0]]] = 0;
  for (std::size_t i = 1; i < lms_count; ++i) {
    std::size_t left = sorted_lms[i - 1];
    std::size_t right = sorted_lms[i];
    const std::size_t left_end = lms_number[left] + 1 < lms_count ? lms_positions[lms_number[left] + 1] : n;
    const std::size_t right_end = lms_number[right] + 1 < lms_count ? lms_positions[lms_number[right] + 1] : n;
    bool same = true;
    if (left_end - left != right_end - right) {
      same = false;
    } else {
      while (left < left_end && text[left] == text[right]) {
        ++left;
        ++right;
      }
      // The substring that runs to the end of the text is unique: nothing follows its end.
      if (left == n || right == n || text[left] != text[right]) same = false;
    }
    if (!same) ++reduced_upper;
    reduced[lms_number[sorted_lms[i]]] = reduced_upper;
  }

  const std::vector<Index> reduced_order = induced_sort(reduced, reduced_upper, workspace);
  reduced = {};
  for (std::size_t i = 0; i < lms_count; ++i) sorted_lms[i] = lms_positions[reduced_order[i]];
  induce(sorted_lms);
  return suffix_array;
}

}  // namespace

std::vector<std::uint32_t> build_suffix_array(std::span<const std::uint32_t> text, std::uint32_t alphabet_size) {
  std::vector<std::uint32_t> workspace;
  return build_suffix_array(text, alphabet_size, workspace);
}

std::vector<std::uint32_t> build_suffix_array(std::span<const std::uint32_t> text, std::uint32_t alphabet_size,
                                              std::vector<std::uint32_t>& workspace) {
  assert(text.size() < kEmpty);
  if (workspace.empty()) platform::reserve_with_large_pages(workspace, text.size() + 1);
  if (workspace.size() < text.size() + 1) workspace.resize(text.size() + 1);
  if (text.empty()) return {};
  if (text.size() == 1) return {0};
  assert(alphabet_size > 0);
  return induced_sort(text, alphabet_size - 1, workspace);
}

}  // namespace ravlet
