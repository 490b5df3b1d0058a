// Duplication detection on a real tree: crawl and parse as a scan does, then each stage of the
// token search timed on its own (corpus, suffix array with LCP and repeats, stitching and groups),
// the class-shape search, and the whole detector. Prints per-million-token figures.
//
//   duplication_bench <root> [--near-miss]
// Figures are recorded in bench/duplication.md.
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "config/load.h"
#include "crawl/crawl.h"
#include "pilk/duplication/class_shapes.h"
#include "pilk/duplication/clones.h"
#include "pilk/duplication/duplication.h"
#include "pilk/duplication/gapped.h"
#include "pilk/duplication/suffix_array.h"
#include "platform/clock.h"
#include "spine/parser/parse_driver.h"

int main(int argc, char** argv) {
  using namespace ravlet;
  if (argc < 2) {
    std::fprintf(stderr, "usage: duplication_bench <root> [--near-miss]\n");
    return 2;
  }
  const std::string root = argv[1];
  ConfigLoad loaded = load_config(root);
  Config& config = loaded.config;
  const CompiledGlobs& globs = *loaded.globs;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--near-miss") == 0) config.duplication.near_miss = true;
  }
  Expected<CrawlResult> crawl = crawl_sources(root, globs.exclude);
  if (!crawl) {
    std::fprintf(stderr, "crawl failed: %s\n", crawl.error().chain().c_str());
    return 1;
  }
  ParseOutcome parsed = parse_files(crawl->files);
  std::vector<const SourceFile*> files;
  for (const SourceFile& file : parsed.parsed) files.push_back(&file);

  auto lap = platform::MonotonicClock::now();
  auto take = [&] {
    const double ms = platform::elapsed_ms(lap);
    lap = platform::MonotonicClock::now();
    return ms;
  };
  // Let the pool's workers fall asleep after the parse, so they do not share the core.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  lap = platform::MonotonicClock::now();
  duplication::TokenCorpus corpus = duplication::build_token_corpus(files);
  const double corpus_ms = take();
  const std::uint32_t largest = *std::max_element(corpus.ids.begin(), corpus.ids.end());
  const std::vector<std::uint32_t> suffix_array = build_suffix_array(corpus.ids, largest + 1);
  const double suffix_ms = take();
  const std::vector<duplication::RepeatGroup> repeats =
      duplication::find_repeated_token_runs(corpus, config.duplication.threshold);
  const double repeats_ms = take();
  const std::vector<duplication::SpanGroup> stitched =
      duplication::stitch_gapped_clones(repeats, corpus.positions, config.duplication.max_gap);
  const double stitch_ms = take();
  const std::vector<CloneGroup> shapes = duplication::detect_class_shape_duplicates(
      files, config.duplication.class_name_duplicates, config.duplication.class_property_overlap_min);
  const double shapes_ms = take();
  const std::vector<CloneGroup> groups = detect_duplication(parsed.parsed, config.duplication, globs.duplication_exclude, root);
  const double whole_ms = take();

  const double million = static_cast<double>(corpus.ids.size()) / 1e6;
  fmt::print("files {}  corpus positions {}  distinct ids {}\n", files.size(), corpus.ids.size(), largest + 1);
  fmt::print("corpus            {:>8.1f} ms\n", corpus_ms);
  fmt::print("suffix array      {:>8.1f} ms  ({:.1f} ms per million tokens)\n", suffix_ms, suffix_ms / million);
  fmt::print("sa+lcp+repeats    {:>8.1f} ms  ({:.1f} ms per million tokens), {} repeat groups\n", repeats_ms,
             repeats_ms / million, repeats.size());
  fmt::print("stitch            {:>8.1f} ms  {} span groups\n", stitch_ms, stitched.size());
  fmt::print("class shapes      {:>8.1f} ms  {} groups\n", shapes_ms, shapes.size());
  fmt::print("detect_duplication {:>7.1f} ms  {} groups\n", whole_ms, groups.size());
  return 0;
}
