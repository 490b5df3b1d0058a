#pragma once
// The token corpus of one language group and the runs of tokens that repeat in it.

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "spine/parser/source_file.h"

namespace ravlet::platform {
class WordArrayPool;
}  // namespace ravlet::platform

namespace ravlet::duplication {

// Where one corpus position comes from. `file` indexes the language group's file list.
struct TokenPosition {
  static constexpr std::uint32_t kNoFile = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t file = kNoFile;  // kNoFile for a separator and the terminator
  std::uint32_t start_row = 0;   // 1-based; 0 for a separator and the terminator
  std::uint32_t end_row = 0;
  friend bool operator==(const TokenPosition&, const TokenPosition&) = default;
};

// Where each corpus position comes from, read from the files' own token positions: a table
// per position cost more in fresh memory than the rest of the token search.
class CorpusPositions {
 public:
  CorpusPositions() = default;
  // `starts[i]`: the corpus position of file i's first token; the last entry is the terminator's.
  CorpusPositions(std::vector<std::uint64_t> starts, std::vector<const std::vector<ravlet::TokenPosition>*> tokens)
      : starts_(std::move(starts)), tokens_(std::move(tokens)) {}

  std::uint64_t size() const { return starts_.empty() ? 0 : starts_.back() + 1; }
  // Separators, the terminator and positions past the end give kNoFile with rows 0.
  TokenPosition at(std::uint64_t position) const;
  // `at(position).file` without reading the token's own entry.
  std::uint32_t file_of(std::uint64_t position) const;
  // The token's index in its file's token lists; `position` must lie in a file.
  std::uint64_t index_in_file(std::uint64_t position, std::uint32_t file) const { return position - starts_[file]; }

 private:
  std::vector<std::uint64_t> starts_;
  std::vector<const std::vector<ravlet::TokenPosition>*> tokens_;
};

// Interned token ids, one unique separator id after every file, then a final 0. Because every
// separator occurs once, no shared prefix of two suffixes crosses a file boundary.
struct TokenCorpus {
  std::vector<std::uint32_t> ids;
  CorpusPositions positions;
};

struct RepeatGroup {
  std::vector<std::uint64_t> starts;  // in suffix-array order
  std::uint64_t length = 0;           // tokens every copy shares
  friend bool operator==(const RepeatGroup&, const RepeatGroup&) = default;
};

// The ids come from `word_arrays` when given.
TokenCorpus build_token_corpus(const std::vector<const SourceFile*>& files, platform::WordArrayPool* word_arrays);

// Every left-maximal run of at least `threshold` tokens that occurs more than once, in
// suffix-array order of its first start. Its large arrays come from `word_arrays` when given, and
// go back there.
std::vector<RepeatGroup> find_repeated_token_runs(const TokenCorpus& corpus, std::uint64_t threshold,
                                                  platform::WordArrayPool* word_arrays);

}  // namespace ravlet::duplication
