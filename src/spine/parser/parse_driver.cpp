#include "spine/parser/parse_driver.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>

#include <fmt/core.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tree_sitter/api.h>

#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/input_limit.h"
#include "platform/memory.h"
#include "profiles/cursor_walk.h"
#include "profiles/registry.h"
#include "profiles/syntax_walk.h"
#include "spine/parser/parse_timing.h"
#include "spine/parser/tree_memory.h"
#include "util/filesystem_path.h"
#include "util/path_components.h"
#include "util/reading_context.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

using Clock = platform::MonotonicClock;

// Sources from this size on build syntax trees of tens of megabytes.
constexpr std::uint64_t kLargeSourceBytes = 256 * 1024;

std::uint32_t count_lines(std::string_view content) {
  if (content.empty()) return 0;
  return static_cast<std::uint32_t>(std::count(content.begin(), content.end(), '\n')) + 1;
}

Error grammar_refused(const TSLanguage* grammar) {
  return Error::format("grammar ABI version {} is outside the supported range {} to {}",
                       ts_language_abi_version(grammar), TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION,
                       TREE_SITTER_LANGUAGE_VERSION)
      .context("incompatible tree-sitter grammar ABI");
}

// A hostile file is refused here, before any reader that recurses into the tree could exhaust
// the stack.
Status check_tree_depth(TSNode root) {
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  std::uint32_t depth = 0;  // of the node entered
  bool too_deep = false;
  walk_syntax_subtree(
      cursor,
      [&](TSNode node) {
        if (too_deep) return false;
        if (depth > kMaxSyntaxTreeDepth) {
          too_deep = true;
          return false;
        }
        // No path below a node is longer than its count of descendants, which the tree keeps, so a
        // subtree that fits is not walked at all.
        if (depth + (ts_node_descendant_count(node) - 1) <= kMaxSyntaxTreeDepth) return false;
        ++depth;
        return true;
      },
      [&] { --depth; });
  ts_tree_cursor_delete(&cursor);
  if (too_deep) return Error::format("syntax tree deeper than {} levels; skipping (DoS guard)", kMaxSyntaxTreeDepth);
  return {};
}

// The parses under way that the shared budget applies to. When the trees held pass the budget,
// every one but the oldest stops, so that one always gets to its end.
class RunningParses {
 public:
  std::uint64_t enter() {
    std::lock_guard lock(mutex_);
    running_.push_back(++last_);
    oldest_.store(running_.front(), std::memory_order_relaxed);
    return last_;
  }

  void leave(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    running_.erase(std::find(running_.begin(), running_.end(), ticket));
    oldest_.store(running_.empty() ? 0 : running_.front(), std::memory_order_relaxed);
  }

  bool is_oldest(std::uint64_t ticket) const { return oldest_.load(std::memory_order_relaxed) == ticket; }

 private:
  std::mutex mutex_;
  std::uint64_t last_ = 0;
  std::vector<std::uint64_t> running_;  // in the order they entered
  std::atomic<std::uint64_t> oldest_{0};
};

RunningParses running_parses;

// The parse that runs alone at the time, of any scan.
std::mutex alone_turn;

enum class ParseStop : std::uint8_t { none, tree_limit, step_limit, shared_budget, out_of_memory };

// The runtime checks a parse's progress every 100 operations of its parser.
constexpr std::uint64_t kStepsPerProgressCheck = 100 * 32;
constexpr std::uint64_t kStepsPerChildBuilt = 4;

struct ParseWatch {
  std::int64_t start = 0;  // tree_bytes_of_thread() when the parse began
  bool alone = false;
  std::uint64_t ticket = 0;
  ParseStop stop = ParseStop::none;
  std::uint64_t operation_steps = 0;
  std::uint64_t max_steps = 0;

  std::uint64_t steps(const TSParseState& state) const {
    return state.lexed_characters + kStepsPerChildBuilt * state.built_children + operation_steps;
  }
};

bool stop_parse(TSParseState* state) {
  auto* watch = static_cast<ParseWatch*>(state->payload);
  watch->operation_steps += kStepsPerProgressCheck;
  if (take_tree_allocation_refusal()) {
    watch->stop = ParseStop::out_of_memory;
  } else if (tree_bytes_of_thread() - watch->start > static_cast<std::int64_t>(kMaxSyntaxTreeBytes)) {
    watch->stop = ParseStop::tree_limit;
  } else if (watch->steps(*state) > watch->max_steps) {
    watch->stop = ParseStop::step_limit;
  } else if (!watch->alone && tree_bytes_held() > static_cast<std::int64_t>(kSharedSyntaxTreeBytes) &&
             !running_parses.is_oldest(watch->ticket)) {
    watch->stop = ParseStop::shared_budget;
  }
  return watch->stop != ParseStop::none;
}

Error out_of_memory() { return Error(std::string(platform::kOutOfMemory)); }

const char* read_text(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* bytes_read) {
  std::string_view text = *static_cast<const std::string_view*>(payload);
  if (byte >= text.size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<std::uint32_t>(text.size() - byte);
  return text.data() + byte;
}

// One parse as tree-sitter takes it, and what it gave: plain data, as TreeRegion::run asks of
// the call it makes.
struct TreeSitterCall {
  const TSLanguage* grammar;
  TSInput input;
  TSParseOptions options;
  TSTree* tree = nullptr;
  bool grammar_refused = false;
};

// The parser stays in the region with the tree: the region gives both back at once.
void call_tree_sitter(void* context) {
  auto& call = *static_cast<TreeSitterCall*>(context);
  TSParser* parser = ts_parser_new();
  if (!ts_parser_set_language(parser, call.grammar)) {
    call.grammar_refused = true;
    return;
  }
  call.tree = ts_parser_parse_with_options(parser, nullptr, call.input, call.options);
}

Expected<SyntaxTree> parse_text(std::string_view text, const TSLanguage* grammar, SourceParser& parser) {
  (void)take_tree_allocation_refusal();
  ParseWatch watch{.start = tree_bytes_of_thread(), .alone = parser.alone(), .max_steps = parser.max_parse_steps()};
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return Error("tree-sitter returned no tree");
  TreeRegion region;
  TreeSitterCall call{.grammar = grammar,
                      .input = TSInput{&text, read_text, TSInputEncodingUTF8, nullptr},
                      .options = TSParseOptions{&watch, stop_parse}};
  if (!watch.alone) watch.ticket = running_parses.enter();
  // A refusal the region could not make good left the parse where it stood.
  if (!region.run(call_tree_sitter, &call)) watch.stop = ParseStop::out_of_memory;
  if (!watch.alone) running_parses.leave(watch.ticket);
  if (call.grammar_refused) return grammar_refused(grammar);
  if (call.tree && watch.stop == ParseStop::none) return SyntaxTree(call.tree, std::move(region));
  switch (watch.stop) {
    case ParseStop::tree_limit:
      return Error::format("source of {} bytes needs a syntax tree over {} MiB; skipping (DoS guard)", text.size(),
                           kMaxSyntaxTreeBytes >> 20);
    case ParseStop::step_limit:
      return Error::format("source of {} bytes needs over {} parse steps; skipping (DoS guard)", text.size(),
                           parser.max_parse_steps());
    case ParseStop::out_of_memory:
    case ParseStop::shared_budget:
      parser.note_memory_stop();
      return out_of_memory();
    case ParseStop::none:
      break;
  }
  return Error("tree-sitter returned no tree");
}

// Steps that fail with the "parsing {path}" context.
Expected<SourceFacts> parse_and_walk(const SourceFingerprint& source, std::string_view stem,
                                     const LanguageProfile& profile, SourceParser& parser, ParseTimingCounters* timing,
                                     ParseOptions options) {
  Clock::time_point start;
  if (timing) start = Clock::now();
  Expected<SyntaxTree> tree = parse_text(source.content, profile.grammar(), parser);
  if (!tree) return std::move(tree).error();
  if (timing) add_elapsed(timing->tree, start);

  TSNode root = ts_tree_root_node(tree->get());
  if (timing) start = Clock::now();
  if (Status depth = check_tree_depth(root); !depth) return std::move(depth).error();
  if (timing) add_elapsed(timing->depth, start);

  if (timing) start = Clock::now();
  NodeVisitor visitor = options.imports_only ? profile.import_visitor : profile.visitor;
  const bool token_stream = options.token_stream && !options.imports_only;
  SourceFacts facts =
      walk_syntax_tree(root, source.content, stem, visitor, token_stream, &parser.scratch());
  if (timing) add_elapsed(timing->walk, start);
  // The cursors of the guard and the walk ran on the reserve.
  if (take_tree_allocation_refusal()) {
    parser.note_memory_stop();
    return out_of_memory();
  }
  return facts;
}

Diagnostic parse_diagnostic(const std::string& path, const Error& error) {
  return Diagnostic{Stage::parse, path, error.chain()};
}

}  // namespace

SourceParser::SourceParser(std::uint64_t max_parse_steps)
    : scratch_(std::make_unique<WalkScratch>()), max_parse_steps_(max_parse_steps) {
  count_tree_memory();
}

SourceParser::~SourceParser() = default;

ParseAlone::ParseAlone(SourceParser& parser) : parser_(parser) {
  alone_turn.lock();
  parser_.alone_ = true;
}

ParseAlone::~ParseAlone() {
  parser_.alone_ = false;
  alone_turn.unlock();
}

Expected<SyntaxTree> parse_syntax_tree(std::string_view text, const LanguageProfile& profile, SourceParser& parser) {
  Expected<SyntaxTree> tree = parse_text(text, profile.grammar(), parser);
  if (!tree) return tree;
  if (Status depth = check_tree_depth(ts_tree_root_node(tree->get())); !depth) return std::move(depth).error();
  if (take_tree_allocation_refusal()) {
    parser.note_memory_stop();
    return out_of_memory();
  }
  return tree;
}

namespace {

Expected<std::string> as_source_text(Expected<std::string> content, const std::string& path) {
  if (content && !is_valid_utf8(*content)) content = Error("stream did not contain valid UTF-8");
  return with_reading_context(std::move(content), path_from_utf8(path));
}

}  // namespace

Expected<std::string> read_source_text(const std::string& path) {
  return as_source_text(platform::read_regular_file(path), path);
}

Expected<SourceFile> parse_source_file(const SourceFingerprint& source, SourceParser& parser,
                                       ParseTimingCounters* timing, ParseOptions options) {
  const CompiledProfile* compiled = profile_for_path(source.path);
  if (!compiled) return Error::format("no language profile for {}", source.path);
  const LanguageProfile& profile = compiled->descriptor;

  std::string stem = decode_utf8_lossy(path_file_stem(source.path).value_or(""));
  Language language = profile.language;
  FileIdentity identity = SourceFile::new_identity(source.path, language, source.content_hash);

  Expected<SourceFacts> facts = parse_and_walk(source, stem, profile, parser, timing, options);
  if (!facts) return std::move(facts).error().context(fmt::format("parsing {}", source.path));

  return SourceFile{
      .path = source.path,
      .identity = std::move(identity),
      .facts = std::make_shared<const SourceFacts>(std::move(*facts)),
      .line_count = count_lines(source.content),
      .language = language,
  };
}

FileParseResult parse_fingerprinted_source(const SourceFingerprint& source, SourceParser& parser,
                                           ParseTimingCounters* timing, ParseOptions options) {
  try {
    Expected<SourceFile> file = parse_source_file(source, parser, timing, options);
    if (!file) return parse_diagnostic(source.path, file.error());
    return std::move(*file);
  } catch (const std::bad_alloc&) {
    // What the file's facts took is given back on the way here, so the other files go on.
    parser.note_memory_stop();
    return parse_diagnostic(source.path, out_of_memory().context(fmt::format("parsing {}", source.path)));
  }
}

FileParseResult read_and_parse_file(const std::string& path, SourceParser& parser, ParseTimingCounters* timing,
                                    ParseOptions options) {
  Clock::time_point start;
  if (timing) start = Clock::now();
  Expected<std::string> bytes = platform::read_regular_file(path);
  if (!bytes) {
    // Swapped for a pipe or a device since the crawl: reported as the crawl reports it.
    if (auto type = platform::refused_file_type(bytes.error())) {
      return Diagnostic{Stage::discover, path, platform::skipped_file_message(*type)};
    }
  }
  Expected<std::string> content = as_source_text(std::move(bytes), path);
  if (!content) return parse_diagnostic(path, content.error());
  if (timing) add_elapsed(timing->read, start);

  if (timing) start = Clock::now();
  std::uint64_t hash = content_hash(*content);
  if (timing) add_elapsed(timing->hash, start);

  return parse_fingerprinted_source(SourceFingerprint{path, std::move(*content), hash}, parser, timing, options);
}

// The largest files start first, one file per task: sizes vary by three orders of magnitude, and
// one large file picked up last would leave every other core idle until it is done.
std::vector<std::size_t> parse_each(std::size_t count, const std::function<std::uint64_t(std::size_t)>& size_of,
                                    const std::function<void(std::size_t, SourceParser&)>& parse_one) {
  std::vector<std::uint64_t> sizes(count);
  tbb::parallel_for(std::size_t{0}, count, [&](std::size_t i) { sizes[i] = size_of(i); });
  // Only the few largest move ahead; the rest keep the crawl's order, whose neighbours share
  // directories and sizes and so keep the heap compact (a full sort cost a tenth on one thread).
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto larger = [&](std::size_t left, std::size_t right) {
    return sizes[left] != sizes[right] ? sizes[left] > sizes[right] : left < right;
  };
  std::size_t ahead = std::min(count, 4 * static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
  std::partial_sort(order.begin(), order.begin() + ahead, order.end(), larger);
  std::sort(order.begin() + ahead, order.end());

  std::vector<std::uint8_t> stopped(count, 0);
  tbb::enumerable_thread_specific<SourceParser> parsers;
  auto parse_range = [&](std::size_t first, std::size_t last) {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(first, last, 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
          SourceParser& parser = parsers.local();
          for (std::size_t k = range.begin(); k != range.end(); ++k) {
            std::size_t i = order[k];
            // Checked per file: a worker's heap can move on to a new mapping inside a large file.
            platform::prefer_large_pages_for_thread_heap();
            parse_one(i, parser);
            stopped[i] = parser.take_memory_stop();
          }
        },
        tbb::simple_partitioner());
  };
  // The largest files come first, so every worker starting on one would hold its syntax tree at
  // once: on SymPy, whose largest test file alone builds a 150 MB tree, that put the peak at 510
  // to 650 MB where it is 440 to 460 MB now. Large files go to a quarter of the workers, for at
  // most their share of the bytes, so that the wall time stays the same.
  const auto workers = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  const std::size_t lanes = std::max<std::size_t>(1, workers / 4);
  std::uint64_t total = 0;
  for (std::uint64_t size : sizes) total += size;
  std::size_t large = 0;
  for (std::uint64_t taken = 0; large < ahead && sizes[order[large]] >= kLargeSourceBytes; ++large) {
    taken += sizes[order[large]];
    if (large > 0 && taken > total / workers * lanes) break;
  }
  if (large == 0 || lanes >= workers) {
    parse_range(0, count);
  } else {
    tbb::task_arena large_files(static_cast<int>(lanes));
    tbb::parallel_invoke([&] { large_files.execute([&] { parse_range(0, large); }); },
                         [&] { parse_range(large, count); });
  }

  // What the others held is given back by now; the parses that stopped for it start over, in input
  // order, with the memory of every stopped parse back with the system, where this thread can
  // take it.
  parsers.clear();
  std::vector<std::size_t> short_of_memory;
  std::optional<SourceParser> parser;
  for (std::size_t i = 0; i < count; ++i) {
    if (!stopped[i]) continue;
    if (!parser) {
      release_spare_tree_memory();
      platform::release_freed_memory();
      parser.emplace();
    }
    ParseAlone alone(*parser);
    parse_one(i, *parser);
    if (parser->take_memory_stop()) short_of_memory.push_back(i);
  }
  // The work after the parse takes its memory from the C library's heaps.
  release_spare_tree_memory();
  return short_of_memory;
}

namespace {

// Every result in input order.
template <typename SizeOf, typename ParseOne>
ParseOutcome parse_in_parallel(std::size_t count, SizeOf size_of, ParseOne parse_one) {
  std::vector<FileParseResult> results(count);
  parse_each(count, size_of, [&](std::size_t index, SourceParser& parser) {
    results[index] = parse_one(index, parser);
  });
  ParseOutcome outcome;
  for (FileParseResult& result : results) {
    if (auto* file = std::get_if<SourceFile>(&result)) {
      outcome.parsed.push_back(std::move(*file));
    } else {
      outcome.failed.push_back(std::move(std::get<Diagnostic>(result)));
    }
  }
  return outcome;
}

}  // namespace

ParseOutcome parse_files(const std::vector<std::string>& paths, ParseTimingCounters* timing, ParseOptions options) {
  return parse_in_parallel(
      paths.size(), [&](std::size_t index) { return platform::file_size_hint(paths[index]); },
      [&](std::size_t index, SourceParser& parser) {
        return read_and_parse_file(paths[index], parser, timing, options);
      });
}

ParseOutcome parse_fingerprinted_sources(const std::vector<SourceFingerprint>& sources, ParseTimingCounters* timing,
                                         ParseOptions options) {
  return parse_in_parallel(
      sources.size(), [&](std::size_t index) { return std::uint64_t{sources[index].content.size()}; },
      [&](std::size_t index, SourceParser& parser) {
        return parse_fingerprinted_source(sources[index], parser, timing, options);
      });
}

}  // namespace ravlet
