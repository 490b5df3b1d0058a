#pragma once
// Turns crawled paths into parsed files: read, hash, parse with tree-sitter, refuse
// pathologically deep trees, and walk the tree into facts. A file that fails becomes a
// diagnostic; the others go on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "findings/diagnostic.h"
#include "spine/parser/source_file.h"
#include "spine/parser/tree_memory.h"
#include "util/error.h"

struct TSTree;

namespace ravlet {

struct LanguageProfile;
struct ParseTimingCounters;
struct WalkScratch;

// Deeper trees are refused before a reader that recurses into the tree could exhaust the stack.
inline constexpr std::uint32_t kMaxSyntaxTreeDepth = 512;
// Larger trees are refused while they grow, counted as what the parse holds. Code holds up to
// 110 bytes of tree per byte of source (the largest tree among Debian's Python packages, 149 MB),
// a file that is one big data literal up to 200, so one such file could otherwise take the
// memory of a whole scan.
inline constexpr std::uint64_t kMaxSyntaxTreeBytes = std::uint64_t{512} << 20;
// Longer parses are refused while they run. Their work is counted in steps that are the same on
// every machine and at every thread count, weighed by about what each costs: a character the lexer
// steps over is one, a child of a node the parser builds four, an operation of the parser 32. The
// most among Debian's Python packages and the standard library is 147 million (SymPy's
// test_trinomials.py), a second or two; a file of code reaches the tree limit well before this, so
// it stops work that grows without a tree to show for it, after some seconds.
inline constexpr std::uint64_t kMaxParseSteps = std::uint64_t{1} << 30;
// What the trees of all parses under way in the process may hold together, scans of the agent
// server included: three times what SymPy's parses hold at once on eight cores. Past it, every
// parse but the oldest stops, and its file is parsed again once the others are done, alone, so
// no outcome depends on how many ran at once.
inline constexpr std::uint64_t kSharedSyntaxTreeBytes = std::uint64_t{512} << 20;

// What one worker parses with, owned by one worker at a time and reused for the files it handles:
// the walk's working storage, and whether a file stopped for want of memory. Each file gets a
// tree-sitter parser of its own, made in the region its tree is built in (TreeRegion), so that
// everything the parse took goes back whole with the tree.
class SourceParser {
 public:
  // `max_parse_steps` is the work one parse may take (kMaxParseSteps but in tests).
  explicit SourceParser(std::uint64_t max_parse_steps = kMaxParseSteps);
  ~SourceParser();
  SourceParser(const SourceParser&) = delete;
  SourceParser& operator=(const SourceParser&) = delete;

  WalkScratch& scratch() { return *scratch_; }
  std::uint64_t max_parse_steps() const { return max_parse_steps_; }

  // True once after a file that stopped for want of memory rather than for anything in its text:
  // other parses held the shared budget, or the system refused an allocation. The file gets its
  // outcome when it is parsed again alone (ParseAlone).
  bool take_memory_stop() { return std::exchange(memory_stop_, false); }
  void note_memory_stop() { memory_stop_ = true; }
  bool alone() const { return alone_; }

 private:
  friend class ParseAlone;

  std::unique_ptr<WalkScratch> scratch_;
  std::uint64_t max_parse_steps_;
  bool memory_stop_ = false;
  bool alone_ = false;
};

// While it lives, the parser's parses stop at their own file's tree limit only, never for what
// other parses hold. One at a time in the process: it waits for another to end.
class ParseAlone {
 public:
  explicit ParseAlone(SourceParser& parser);
  ~ParseAlone();
  ParseAlone(const ParseAlone&) = delete;
  ParseAlone& operator=(const ParseAlone&) = delete;

 private:
  SourceParser& parser_;
};

// Calls `parse_one(index, parser)` for every index below `count` on all cores, each worker with a
// parser of its own, the largest `size_of` first; then again, one index at a time and alone, for
// those whose call stopped for memory. Returns the indexes whose call stopped for memory even then.
std::vector<std::size_t> parse_each(std::size_t count, const std::function<std::uint64_t(std::size_t)>& size_of,
                                    const std::function<void(std::size_t, SourceParser&)>& parse_one);

// A finished tree with the region that holds it, given back whole when this goes.
class SyntaxTree {
 public:
  SyntaxTree(TSTree* tree, TreeRegion region) : tree_(tree), region_(std::move(region)) {}

  TSTree* get() const { return tree_; }
  void reset() {
    tree_ = nullptr;
    region_.reset();
  }

 private:
  TSTree* tree_;
  std::optional<TreeRegion> region_;
};

// One text's tree for a reader that walks it itself, refused as a source file's tree would be:
// a grammar the runtime does not take, no tree (the tree limit, the step limit and a stop for
// memory among them), or a tree deeper than kMaxSyntaxTreeDepth.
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

FileParseResult read_and_parse_file(const std::string& path, SourceParser& parser,
                                    ParseTimingCounters* timing = nullptr, ParseOptions options = {});
FileParseResult parse_fingerprinted_source(const SourceFingerprint& source, SourceParser& parser,
                                           ParseTimingCounters* timing = nullptr, ParseOptions options = {});
Expected<SourceFile> parse_source_file(const SourceFingerprint& source, SourceParser& parser,
                                       ParseTimingCounters* timing = nullptr, ParseOptions options = {});

// Reads a whole file that must be UTF-8 text; failures carry "reading {path}".
Expected<std::string> read_source_text(const std::string& path);

}  // namespace ravlet
