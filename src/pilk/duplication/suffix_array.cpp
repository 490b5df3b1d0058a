#include "pilk/duplication/suffix_array.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>

#include <tbb/blocked_range.h>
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

// The passes that run on the pool take pieces of at least this many entries, and aim at this many
// pieces, so the pool can balance them.
constexpr std::size_t kMinPiece = 4096;
constexpr std::size_t kTargetPieces = 64;

void sort_suffixes_naively(const Index* text, Index* suffix_array, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) suffix_array[i] = static_cast<Index>(i);
  std::sort(suffix_array, suffix_array + n, [&](Index left, Index right) {
    return std::lexicographical_compare(text + left, text + n, text + right, text + n);
  });
}

// Scratch memory handed down the recursion: each level takes its bucket arrays and LMS marks from
// the front and passes the rest on. A level whose arrays do not fit falls back to a vector of its
// own.
struct Scratch {
  Index* data;
  std::size_t size;
};

// One bit per text position, set at each leftmost S-type (LMS) position, in words of 32 bits. The
// text is split in pieces of whole words that are classified on the pool, each on its own.
constexpr std::size_t kWordBits = 32;

std::size_t mark_words(std::size_t n) { return (n + kWordBits - 1) / kWordBits; }

std::size_t piece_size(std::size_t n) {
  const std::size_t even = (n / kTargetPieces + kWordBits - 1) / kWordBits * kWordBits;
  return std::max(kMinPiece, even);
}

// Calls `visit(position)` for each marked position in [lo, hi), from right to left.
template <class Visit>
void for_each_marked_from_right(const Index* marks, std::size_t lo, std::size_t hi, Visit&& visit) {
  for (std::size_t word = mark_words(hi); word-- > lo / kWordBits;) {
    Index bits = marks[word];
    while (bits != 0) {
      const int bit = 31 - std::countl_zero(bits);
      bits &= ~(Index{1} << bit);
      const std::size_t position = word * kWordBits + static_cast<std::size_t>(bit);
      if (position >= lo && position < hi) visit(static_cast<Index>(position));
    }
  }
}

// The first marked position at or after `from`, or `n` when there is none.
std::size_t first_marked_from(const Index* marks, std::size_t from, std::size_t n) {
  if (from >= n) return n;
  std::size_t word = from / kWordBits;
  Index bits = marks[word] & (~Index{0} << (from % kWordBits));
  const std::size_t words = mark_words(n);
  while (bits == 0) {
    if (++word == words) return n;
    bits = marks[word];
  }
  return word * kWordBits + static_cast<std::size_t>(std::countr_zero(bits));
}

// The number of marked positions in [lo, hi); `lo` starts a word, and no position at or past the
// end of the text is ever marked.
std::size_t count_marked(const Index* marks, std::size_t lo, std::size_t hi) {
  std::size_t count = 0;
  for (std::size_t word = lo / kWordBits; word < mark_words(hi); ++word) count += std::popcount(marks[word]);
  return count;
}

// Marks the LMS positions of the text and returns their number. The last position is L-type:
// the text is read as if followed by a symbol below every other.
std::size_t mark_lms_positions(const Index* text, std::size_t n, Index* marks) {
  const std::size_t piece = piece_size(n);
  const std::size_t pieces = (n + piece - 1) / piece;
  // The type of the first position of each following piece, found from the first pair of
  // unequal neighbours at or after it. A run of equal symbols as long as the whole next piece
  // leaves it open: then it is the type of the piece after, settled from the right.
  enum : signed char { kLarge, kSmall, kOpen };
  std::vector<signed char> type_after(pieces, kLarge);
  tbb::parallel_for(std::size_t{1}, pieces, [&](std::size_t index) {
    const std::size_t from = index * piece;
    const std::size_t end = std::min(n - 1, from + piece);
    std::size_t j = from;
    while (j < end && text[j] == text[j + 1]) ++j;
    if (j == n - 1) {
      type_after[index - 1] = kLarge;
    } else if (j < end) {
      type_after[index - 1] = text[j] < text[j + 1] ? kSmall : kLarge;
    } else {
      type_after[index - 1] = kOpen;
    }
  });
  for (std::size_t index = pieces - 1; index-- > 0;) {
    if (type_after[index] == kOpen) type_after[index] = type_after[index + 1];
  }
  std::vector<std::size_t> counts(pieces, 0);
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t index) {
    const std::size_t lo = index * piece;
    const std::size_t hi = std::min(n, lo + piece);
    std::fill(marks + lo / kWordBits, marks + mark_words(hi), 0);
    // `small`: whether the position being looked at is S-type, starting from the piece's last.
    bool small = hi < n && (text[hi - 1] < text[hi] || (text[hi - 1] == text[hi] && type_after[index] == kSmall));
    std::size_t count = 0;
    for (std::size_t i = hi - 1, stop = std::max<std::size_t>(lo, 1); i >= stop; --i) {
      const bool before_is_small = text[i - 1] < text[i] || (text[i - 1] == text[i] && small);
      if (small && !before_is_small) {
        marks[i / kWordBits] |= Index{1} << (i % kWordBits);
        ++count;
      }
      small = before_is_small;
    }
    counts[index] = count;
  });
  std::size_t total = 0;
  for (std::size_t count : counts) total += count;
  return total;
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
      // Without a branch: a flagged entry asks for the text's first symbol instead.
      const Index ahead = suffix_array[i + kLookAhead];
      const Index wanted = ((ahead >> 31) - 1) & (ahead - 1);
      prefetch(text + wanted);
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
      const Index wanted = (Index{0} - static_cast<Index>(ahead - kFlag - 1 < kEmpty - kFlag - 1)) & ((ahead & ~kFlag) - 1);
      prefetch(text + wanted);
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
  const std::size_t piece = std::max(kMinPiece, m / kTargetPieces);
  const std::size_t pieces = (m + piece - 1) / piece;
  // The entry before each piece, read before any piece marks its own entries.
  std::vector<Index> before(pieces);
  for (std::size_t index = 1; index < pieces; ++index) before[index] = suffix_array[index * piece - 1];
  std::vector<Index> new_names(pieces, 0);
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t index) {
    const std::size_t lo = index * piece;
    const std::size_t hi = std::min(m, lo + piece);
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
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t index) {
    Index name = new_names[index];
    for (std::size_t i = index * piece, hi = std::min(m, i + piece); i < hi; ++i) {
      const Index value = suffix_array[i];
      name += value >> 31;
      suffix_array[i] = value & ~kFlag;
      slots[(value & ~kFlag) / 2] = name - 1;
    }
  });
  return names;
}

// Moves the `count` entries of [first, last) other than kEmpty, in order, to the `count` entries
// from `destination` on, which lie at or before `first` or end at `last`. With room in the
// scratch, pieces are copied out on the pool and back; else one pass, in place.
void gather_entries(Index* first, Index* last, Index* destination, std::size_t count, Scratch scratch) {
  const std::size_t length = static_cast<std::size_t>(last - first);
  if (scratch.size < count || length < 2 * kMinPiece) {
    if (destination <= first) {
      Index* to = destination;
      for (Index* from = first; from != last; ++from) {
        if (*from != kEmpty) *to++ = *from;
      }
    } else {
      Index* to = destination + count;
      for (Index* from = last; from-- != first;) {
        if (*from != kEmpty) *--to = *from;
      }
    }
    return;
  }
  const std::size_t piece = std::max(kMinPiece, length / kTargetPieces);
  const std::size_t pieces = (length + piece - 1) / piece;
  std::vector<std::size_t> offsets(pieces + 1, 0);
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t index) {
    Index* const end = first + std::min(length, (index + 1) * piece);
    offsets[index + 1] = static_cast<std::size_t>(
        std::count_if(first + index * piece, end, [](Index value) { return value != kEmpty; }));
  });
  for (std::size_t index = 0; index < pieces; ++index) offsets[index + 1] += offsets[index];
  assert(offsets[pieces] == count);
  tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t index) {
    Index* const end = first + std::min(length, (index + 1) * piece);
    std::copy_if(first + index * piece, end, scratch.data + offsets[index], [](Index value) { return value != kEmpty; });
  });
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kMinPiece), [&](const tbb::blocked_range<std::size_t>& range) {
    std::copy(scratch.data + range.begin(), scratch.data + range.end(), destination + range.begin());
  });
}

void sort_suffixes(const Index* text, Index* suffix_array, std::size_t n, std::size_t alphabet, Scratch scratch) {
  if (n < kNaiveLimit) {
    sort_suffixes_naively(text, suffix_array, n);
    return;
  }

  // Kept through the recursion: the bucket starts and the LMS marks. The working bucket array
  // is free while a deeper level runs, so that level's scratch begins where it lies.
  const std::size_t words = mark_words(n);
  const std::size_t kept = alphabet + 1 + words;
  std::vector<Index> own_scratch;
  Index* base = scratch.data;
  if (scratch.size >= kept + alphabet) {
    scratch.data += kept;
    scratch.size -= kept;
  } else {
    own_scratch.resize(kept + alphabet);
    base = own_scratch.data();
  }
  Index* const starts = base;
  Index* const marks = base + alphabet + 1;
  Index* const bucket = marks + words;
  count_buckets(text, n, starts, alphabet);
  const std::size_t m = mark_lms_positions(text, n, marks);
  const std::size_t piece = piece_size(n);
  const std::size_t pieces = (n + piece - 1) / piece;

  // Sort the LMS substrings: LMS positions at the ends of their buckets in any order, induced.
  std::fill(suffix_array, suffix_array + n, kEmpty);
  if (m > 0) {
    std::copy(starts + 1, starts + alphabet + 1, bucket);
    for_each_marked_from_right(marks, 0, n, [&](Index position) { suffix_array[--bucket[text[position]]] = position; });
    induce<true>(text, suffix_array, n, starts, bucket, alphabet);
    gather_entries(suffix_array, suffix_array + n, suffix_array, m, scratch);

    // LMS positions lie at least two apart, so position / 2 gives each a slot of its own past the
    // first m entries. Each slot first holds the length of the substring (through the next LMS
    // position), then its name.
    Index* const slots = suffix_array + m;
    std::fill(slots, suffix_array + n, kEmpty);
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t index) {
      const std::size_t lo = index * piece;
      const std::size_t hi = std::min(n, lo + piece);
      // The substring that runs to the end of the text is unique: nothing follows its end.
      std::size_t next = first_marked_from(marks, hi, n);
      for_each_marked_from_right(marks, lo, hi, [&](Index position) {
        slots[position / 2] = static_cast<Index>(next - position + 1);
        next = position;
      });
    });
    const Index names = name_lms_substrings(text, n, suffix_array, m, slots);

    // The reduced text, the names in text order, goes to the end of the array.
    Index* const reduced = suffix_array + n - m;
    gather_entries(slots, suffix_array + n, reduced, m, scratch);
    if (names < m) {
      sort_suffixes(reduced, suffix_array, m, names, scratch);
    } else {
      for (std::size_t i = 0; i < m; ++i) suffix_array[reduced[i]] = static_cast<Index>(i);
    }

    // The sorted LMS suffixes, mapped back to text positions, seed the final induction.
    std::vector<std::size_t> offsets(pieces + 1, 0);
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t index) {
      offsets[index + 1] = count_marked(marks, index * piece, std::min(n, (index + 1) * piece));
    });
    for (std::size_t index = 0; index < pieces; ++index) offsets[index + 1] += offsets[index];
    tbb::parallel_for(std::size_t{0}, pieces, [&](std::size_t index) {
      std::size_t to = offsets[index + 1];
      for_each_marked_from_right(marks, index * piece, std::min(n, (index + 1) * piece),
                                 [&](Index position) { reduced[--to] = position; });
    });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, m, kMinPiece), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) suffix_array[i] = reduced[suffix_array[i]];
    });
    std::fill(suffix_array + m, suffix_array + n, kEmpty);
    std::copy(starts + 1, starts + alphabet + 1, bucket);
    for (std::size_t i = m; i-- > 0;) {
      if (i >= kLookAhead) prefetch(text + suffix_array[i - kLookAhead]);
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
  return build_suffix_array(text, alphabet_size, workspace, nullptr);
}

std::vector<std::uint32_t> build_suffix_array(std::span<const std::uint32_t> text, std::uint32_t alphabet_size,
                                              std::vector<std::uint32_t>& workspace,
                                              platform::WordArrayPool* word_arrays) {
  assert(text.size() < kFlag);
  if (workspace.capacity() == 0) workspace = platform::take_word_array(word_arrays, text.size() + 1);
  if (workspace.size() < text.size() + 1) workspace.resize(text.size() + 1);
  if (text.empty()) return {};
  std::vector<std::uint32_t> suffix_array = platform::take_word_array(word_arrays, text.size());
  suffix_array.resize(text.size());
  assert(alphabet_size > 0);
  sort_suffixes(text.data(), suffix_array.data(), text.size(), alphabet_size, {workspace.data(), workspace.size()});
  return suffix_array;
}

}  // namespace ravlet
