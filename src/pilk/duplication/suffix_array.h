#pragma once
// Suffix array of an integer text, built in linear time (SA-IS) with 32-bit arrays so the
// whole-corpus index stays at four bytes per token.

#include <cstdint>
#include <span>
#include <vector>

namespace ravlet {

namespace platform {
class WordArrayPool;
}  // namespace platform

// The start positions of the suffixes of `text` in ascending order of the suffixes. Every
// symbol must be below `alphabet_size`, and the text shorter than 2^31 symbols (the top bit of
// each entry serves the construction). A suffix
// that is a proper prefix of another sorts first.
std::vector<std::uint32_t> build_suffix_array(std::span<const std::uint32_t> text, std::uint32_t alphabet_size);

// The same, with `workspace` as working memory; whatever it held is overwritten, and it is left
// with at least `text.size() + 1` entries (unspecified values) that the caller may use next. On a
// machine where first touching fresh pages costs more than the sort itself, reusing them pays.
// The result, and the workspace when it has no room yet, come from `word_arrays` when given.
std::vector<std::uint32_t> build_suffix_array(std::span<const std::uint32_t> text, std::uint32_t alphabet_size,
                                              std::vector<std::uint32_t>& workspace,
                                              platform::WordArrayPool* word_arrays);

}  // namespace ravlet
