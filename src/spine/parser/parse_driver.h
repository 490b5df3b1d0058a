#pragma once
// Turns crawled paths into parsed files: read, hash, parse with tree-sitter, refuse
// pathologically deep trees, and walk the tree into facts. A file that fails becomes a
// diagnostic; the others go on.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "findings/diagnostic.h"
#include "spine/parser/source_file.h"
#include "util/error.h"

struct TSParser;
struct TSTree;

namespace ravlet {

struct LanguageProfile;
struct ParseTimingCounters;
struct WalkScratch;

// Deeper trees are refused before a reader that recurses into the tree could exhaust the stack.
inline constexpr std::uint32_t kMaxSyntaxTreeDepth = 512;
// Larger trees are refused while they grow. Code needs up to 110 bytes of tree per byte of
// source (the largest tree among Debian's Python packages takes 149 MB), a file that is one big
// data literal up to 200, so one such file could otherwise take the memory of a whole scan.
inline constexpr std::uint64_t kMaxSyntaxTreeBytes = std::uint64_t{512} << 20;

// A tree-sitter parser and the walk's working storage, owned by one worker at a time and reused
// for the files it handles.
class SourceParser {
 public:
  SourceParser();
  ~SourceParser();
  SourceParser(const SourceParser&) = delete;
  SourceParser& operator=(const SourceParser&) = delete;

  TSParser* get() { return parser_; }
  WalkScratch& scratch() { return *scratch_; }

 private:
  TSParser* parser_;
  std::unique_ptr<WalkScratch> scratch_;
};

struct SyntaxTreeDeleter {
  void operator()(TSTree* tree) const;
};
using SyntaxTree = std::unique_ptr<TSTree, SyntaxTreeDeleter>;

// One text's tree for a reader that walks it itself, refused as a source file's tree would be:
// a grammar the runtime does not take, no tree, or a tree deeper than kMaxSyntaxTreeDepth.
Expected<SyntaxTree> parse_syntax_tree(std::string_view text, const LanguageProfile& profile, SourceParser& parser);

// Both lists keep the order of the input.
struct ParseOutcome {
  std::vector<SourceFile> parsed;
  std::vector<Diagnostic> failed;
};

using FileParseResult = std::variant<SourceFile, Diagnostic>;

// What the walk records beyond the facts every analysis reads.
struct ParseOptions {
  // The duplication detector's token stream; a scan with the detector off leaves it out.
  bool token_stream = true;
  // Only the imports, for a reader that follows imports alone: no other facts and no tokens, so
  // the module graph's edges carry no attribute names.
  bool imports_only = false;
};

// `timing`, when given, receives the time spent in each step of the work, summed over threads.

// Every path on all cores; never fails as a whole.
ParseOutcome parse_files(const std::vector<std::string>& paths, ParseTimingCounters* timing = nullptr,
                         ParseOptions options = {});
// The same for texts already read.
ParseOutcome parse_fingerprinted_sources(const std::vector<SourceFingerprint>& sources,
                                         ParseTimingCounters* timing = nullptr, ParseOptions options = {});

FileParseResult read_and_parse_file(const std::string& path, std::uint32_t file_index, SourceParser& parser,
                                    ParseTimingCounters* timing = nullptr, ParseOptions options = {});
FileParseResult parse_fingerprinted_source(const SourceFingerprint& source, std::uint32_t file_index,
                                           SourceParser& parser, ParseTimingCounters* timing = nullptr,
                                           ParseOptions options = {});
Expected<SourceFile> parse_source_file(const SourceFingerprint& source, std::uint32_t file_index,
                                       SourceParser& parser, ParseTimingCounters* timing = nullptr,
                                       ParseOptions options = {});

// Reads a whole file that must be UTF-8 text; failures carry "reading {path}".
Expected<std::string> read_source_text(const std::string& path);

}  // namespace ravlet
