#include "pilk/duplication/suffix_array.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include <tbb/parallel_for.h>

#include "platform/memory.h"

namespace ravlet {
namespace {

using Index = std::uint32_t;

// The induction scans carry one bit in each entry: whether the suffix before it must be induced
// by the S-scan (its type is S, or there is none). Knowing that from the text alone, when the
// entry is written, spares every scan a lookup in a separate type array at a random position.
constexpr Index kFlag = Index{1} << 31;
constexpr Index kEmpty = std::numeric_limits<Index>::max();

// The induction scans read the text at the positions the array holds, in no order the cache can
// guess; asking for the symbols some entries early hides part of those misses.
constexpr std::size_t kLookAhead = 32;

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

// Below this size a comparison sort is faster than setting up the buckets.
constexpr std::size_t kNaiveLimit = 16;

// The passes that split their work take pieces of at least this many entries, and aim at this
// many pieces, so the pool can balance them.
constexpr std::size_t kMinChunk = 4096;
constexpr std::size_t kChunksPerThreadPool = 64;

void sort_suffixes_naively(const Index* text, Index* suffix_array, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) suffix_array[i] = static_cast<Index>(i);
  std::sort(suffix_array, suffix_array + n, [&](Index left, Index right) {
    return std::lexicographical_compare(text + left, text + n, text + right, text + n);
  });
}

// Scratch memory handed down the recursion: each level takes its bucket arrays from the front
// and passes the rest on. A level whose arrays do not fit falls back to a vector of its own.
struct Scratch {
  Index* data;
  std::size_t size;
};

// Calls `visit(position)` for each leftmost S-type position, from the right end to the left. The
// last position is L-type: the text is read as if followed by a symbol below every other.
template <class Visit>
void for_each_lms_from_right(const Index* text, std::size_t n, Visit&& visit) {
  bool next_is_small = false;
  for (std::size_t i = n - 1; i > 0; --i) {
    const bool before_is_small = text[i - 1] < text[i] || (text[i - 1] == text[i] && next_is_small);
    if (next_is_small && !before_is_small) visit(static_cast<Index>(i));
    next_is_small = before_is_small;
  }
}

// `starts[c]` is where the suffixes beginning with c begin; `starts[alphabet]` is n.
void count_buckets(const Index* text, std::size_t n, Index* starts, std::size_t alphabet) {
  std::fill(starts, starts + alphabet + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++starts[text[i] + 1];
  for (std::size_t c = 1; c <= alphabet; ++c) starts[c] += starts[c - 1];
}

// Induces the order of every suffix from the LMS suffixes already placed at the ends of their
// buckets. With `keep_only_lms`, every other entry is cleared as soon as it has served, so the
// array is left with the LMS positions alone, in the order of their LMS substrings.
template <bool keep_only_lms>
void induce(const Index* text, Index* suffix_array, std::size_t n, const Index* starts, Index* bucket,
            std::size_t alphabet) {
  std::copy(starts, starts + alphabet, bucket);
  {
    // The last suffix is induced by the virtual smallest suffix before the scan starts.
    const Index last = static_cast<Index>(n - 1);
    const Index symbol = text[last];
    suffix_array[bucket[symbol]++] = text[last - 1] < symbol ? last | kFlag : last;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kLookAhead < n) {
      const Index ahead = suffix_array[i + kLookAhead];
      if ((ahead & kFlag) == 0) prefetch(text + ahead - 1);
    }
    const Index value = suffix_array[i];
    if (value & kFlag) continue;
    // An entry without the flag always has an L-type suffix before it.
    const Index position = value - 1;
    const Index symbol = text[position];
    suffix_array[bucket[symbol]++] = position == 0 || text[position - 1] < symbol ? position | kFlag : position;
    if constexpr (keep_only_lms) suffix_array[i] = kEmpty;
  }

  std::copy(starts + 1, starts + alphabet + 1, bucket);
  for (std::size_t i = n; i-- > 0;) {
    if (i >= kLookAhead) {
      const Index ahead = suffix_array[i - kLookAhead];
      if (ahead - kFlag < kEmpty - kFlag) prefetch(text + (ahead & ~kFlag) - 1);
    }
    const Index value = suffix_array[i];
    // Only flagged entries (never the empty mark) have an S-type suffix before them to induce.
    if (value - kFlag >= kEmpty - kFlag) continue;
    const Index current = value & ~kFlag;
    suffix_array[i] = keep_only_lms ? kEmpty : current;
    if (current == 0) continue;
    const Index position = current - 1;
    const Index symbol = text[position];
    suffix_array[--bucket[symbol]] = position == 0 || text[position - 1] <= symbol ? position | kFlag : position;
  }
}

// Names the m sorted LMS positions at the front of `suffix_array`: equal substrings share a name,
// names rise with the order. `slots[position / 2]` holds each substring's length on entry and its
// name on return. Returns the number of names. Each neighbour pair is compared on its own, so the
// comparisons run in parallel; a new name is marked in the top bit of the entry until numbered.
Index name_lms_substrings(const Index* text, std::size_t n, Index* suffix_array, std::size_t m, Index* slots) {
  const std::size_t chunk = std::max(kMinChunk, m / kChunksPerThreadPool);
  const std::size_t chunks = (m + chunk - 1) / chunk;
  // The entry before each chunk, read before any chunk marks its own entries.
  std::vector<Index> before(chunks);
  for (std::size_t index = 1; index < chunks; ++index) before[index] = suffix_array[index * chunk - 1];
  std::vector<Index> new_names(chunks, 0);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t index) {
    const std::size_t lo = index * chunk;
    const std::size_t hi = std::min(m, lo + chunk);
    std::size_t previous = index == 0 ? n : before[index];
    std::size_t previous_length = index == 0 ? 0 : slots[previous / 2];
    Index count = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      if (i + kLookAhead < hi) {
        const Index ahead = suffix_array[i + kLookAhead];
        prefetch(text + ahead);
        prefetch(slots + ahead / 2);
      }
      const std::size_t position = suffix_array[i];
      const std::size_t length = slots[position / 2];
      // The substring that runs to the end of the text is unique: nothing follows its end.
      bool same = length == previous_length && position + length <= n && previous + length <= n;
      // Most substrings are a few symbols long: a plain loop beats a call to a block compare.
      for (std::size_t k = 0; same && k < length; ++k) same = text[position + k] == text[previous + k];
      if (!same) {
        suffix_array[i] |= kFlag;
        ++count;
      }
      previous = position;
      previous_length = length;
    }
    new_names[index] = count;
  });
  Index names = 0;
  for (Index& count : new_names) {
    const Index first = names;
    names += count;
    count = first;
  }
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t index) {
    Index name = new_names[index];
    for (std::size_t i = index * chunk, hi = std::min(m, i + chunk); i < hi; ++i) {
      const Index value = suffix_array[i];
      name += value >> 31;
      suffix_array[i] = value & ~kFlag;
      slots[(value & ~kFlag) / 2] = name - 1;
    }
  });
  return names;
}

void sort_suffixes(const Index* text, Index* suffix_array, std::size_t n, std::size_t alphabet, Scratch scratch) {
  if (n < kNaiveLimit) {
    sort_suffixes_naively(text, suffix_array, n);
    return;
  }

  std::vector<Index> own_buckets;
  Index* starts = nullptr;
  Index* bucket = nullptr;
  if (scratch.size >= 2 * alphabet + 1) {
    starts = scratch.data;
    bucket = scratch.data + alphabet + 1;
    scratch.data += alphabet + 1;
    scratch.size -= alphabet + 1;
  } else {
    own_buckets.resize(2 * alphabet + 1);
    starts = own_buckets.data();
    bucket = own_buckets.data() + alphabet + 1;
  }
  count_buckets(text, n, starts, alphabet);

  // Sort the LMS substrings: LMS positions at the ends of their buckets in any order, induced.
  std::fill(suffix_array, suffix_array + n, kEmpty);
  std::copy(starts + 1, starts + alphabet + 1, bucket);
  std::size_t lms_count = 0;
  for_each_lms_from_right(text, n, [&](Index position) {
    suffix_array[--bucket[text[position]]] = position;
    ++lms_count;
  });

  if (lms_count > 0) {
    induce<true>(text, suffix_array, n, starts, bucket, alphabet);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (suffix_array[i] != kEmpty) suffix_array[kept++] = suffix_array[i];
    }
    assert(kept == lms_count);
    const std::size_t m = lms_count;

    // LMS positions lie at least two apart, so position / 2 gives each a slot of its own past the
    // first m entries. Each slot first holds the length of the substring (through the next LMS
    // position), then its name.
    Index* const slots = suffix_array + m;
    std::fill(slots, suffix_array + n, kEmpty);
    {
      std::size_t next = n;
      for_each_lms_from_right(text, n, [&](Index position) {
        // The substring that runs to the end of the text is unique: nothing follows its end.
        slots[position / 2] = static_cast<Index>(next - position + 1);
        next = position;
      });
    }
    const Index names = name_lms_substrings(text, n, suffix_array, m, slots);

    // The reduced text, the names in text order, goes to the end of the array.
    Index* const reduced = suffix_array + n - m;
    {
      std::size_t to = n;
      for (std::size_t from = n; from-- > m;) {
        if (suffix_array[from] != kEmpty) suffix_array[--to] = suffix_array[from];
      }
      assert(to == n - m);
    }
    if (names < m) {
      sort_suffixes(reduced, suffix_array, m, names, scratch);
    } else {
      for (std::size_t i = 0; i < m; ++i) suffix_array[reduced[i]] = static_cast<Index>(i);
    }

    // The sorted LMS suffixes, mapped back to text positions, seed the final induction.
    {
      std::size_t to = n;
      for_each_lms_from_right(text, n, [&](Index position) { suffix_array[--to] = position; });
    }
    for (std::size_t i = 0; i < m; ++i) suffix_array[i] = reduced[suffix_array[i]];
    std::fill(suffix_array + m, suffix_array + n, kEmpty);
    std::copy(starts + 1, starts + alphabet + 1, bucket);
    for (std::size_t i = m; i-- > 0;) {
      const Index position = suffix_array[i];
      suffix_array[i] = kEmpty;
      suffix_array[--bucket[text[position]]] = position;
    }
  }
  induce<false>(text, suffix_array, n, starts, bucket, alphabet);
}

}  // namespace

std::vector<std::uint32_t> build_suffix_array(std::span<const std::uint32_t> text, std::uint32_t alphabet_size) {
  std::vector<std::uint32_t> workspace;
  return build_suffix_array(text, alphabet_size, workspace);
}

std::vector<std::uint32_t> build_suffix_array(std::span<const std::uint32_t> text, std::uint32_t alphabet_size,
                                              std::vector<std::uint32_t>& workspace) {
  assert(text.size() < kFlag);
  if (workspace.empty()) platform::reserve_with_large_pages(workspace, text.size() + 1);
  if (workspace.size() < text.size() + 1) workspace.resize(text.size() + 1);
  if (text.empty()) return {};
  std::vector<std::uint32_t> suffix_array;
  platform::reserve_with_large_pages(suffix_array, text.size());
  suffix_array.resize(text.size());
  assert(alphabet_size > 0);
  sort_suffixes(text.data(), suffix_array.data(), text.size(), alphabet_size, {workspace.data(), workspace.size()});
  return suffix_array;
}

}  // namespace ravlet
