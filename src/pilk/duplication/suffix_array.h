#pragma once
// Suffix array of an integer text, built in linear time (SA-IS) with 32-bit arrays so the
// whole-corpus index stays at four bytes per token.

#include <cstdint>
#include <span>
#include <vector>

namespace ravlet {

// The start positions of the suffixes of `text` in ascending order of the suffixes. Every
// symbol must be below `alphabet_size`, and the text shorter than 2^32 - 1 symbols. A suffix
// that is a proper prefix of another sorts first.
std::vector<std::uint32_t> build_suffix_array(std::span<const std::uint32_t> text, std::uint32_t alphabet_size);

}  // namespace ravlet
