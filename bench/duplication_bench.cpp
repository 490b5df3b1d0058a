// Duplication detection on a real tree: crawl and parse as a scan does, then each stage of the
// token search timed on its own (corpus, suffix array with LCP and repeats, stitching and groups),
// the class-shape search, and the whole detector. Prints per-million-token figures.
//
//   duplication_bench <root> [--near-miss]
//   duplication_bench --synthetic <million tokens> corpus|suffix-array|repeats
// The synthetic form builds a corpus of that many tokens shaped like source code (skewed token
// frequencies, files of a thousand tokens, one in ten pasting an earlier stretch) and stops after
// the named stage, so `/usr/bin/time -v` of each stage gives its memory per token by difference.
// Figures are recorded in bench/duplication.md.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <random>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

namespace {

using ravlet::duplication::TokenCorpus;

constexpr std::uint32_t kVocabulary = 20000;
constexpr std::size_t kFileTokens = 1000;
constexpr std::size_t kPastedTokens = 200;

TokenCorpus synthetic_corpus(std::size_t tokens) {
  TokenCorpus corpus;
  corpus.ids.reserve(tokens + tokens / kFileTokens + 2);
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uint32_t separator = kVocabulary + 1;
  std::uint32_t file = 0;
  while (corpus.ids.size() < tokens) {
    const std::size_t file_start = corpus.ids.size();
    if (file > 0 && unit(random) < 0.1) {
      const std::size_t from = static_cast<std::size_t>(unit(random) * static_cast<double>(file_start - kPastedTokens));
      for (std::size_t k = 0; k < kPastedTokens; ++k) {
        corpus.ids.push_back(corpus.ids[from + k] == 0 || corpus.ids[from + k] > kVocabulary ? 1 : corpus.ids[from + k]);
      }
    }
    while (corpus.ids.size() - file_start < kFileTokens) {
      // Cubing a uniform draw makes a few ids (punctuation, keywords) common and most rare.
      corpus.ids.push_back(1 + static_cast<std::uint32_t>(std::pow(unit(random), 3.0) * (kVocabulary - 1)));
    }
    corpus.ids.push_back(separator++);
    ++file;
  }
  corpus.ids.push_back(0);
  return corpus;
}

int run_synthetic(double million_tokens, const std::string& stage) {
  const auto tokens = static_cast<std::size_t>(million_tokens * 1e6);
  auto started = ravlet::platform::MonotonicClock::now();
  const TokenCorpus corpus = synthetic_corpus(tokens);
  const double corpus_ms = ravlet::platform::elapsed_ms(started);
  const std::uint32_t alphabet = *std::max_element(corpus.ids.begin(), corpus.ids.end()) + 1;
  started = ravlet::platform::MonotonicClock::now();
  const std::clock_t cpu_started = std::clock();
  std::size_t result = 0;
  if (stage == "suffix-array") {
    result = ravlet::build_suffix_array(corpus.ids, alphabet).size();
  } else if (stage == "repeats") {
    result = ravlet::duplication::find_repeated_token_runs(corpus, 50, nullptr).size();
  } else if (stage != "corpus") {
    std::fprintf(stderr, "unknown stage %s: corpus, suffix-array or repeats\n", stage.c_str());
    return 2;
  }
  const double stage_ms = ravlet::platform::elapsed_ms(started);
  const double stage_cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_started) / CLOCKS_PER_SEC;
  fmt::print("{} positions, alphabet {}: corpus {:.1f} ms, {} {:.1f} ms wall, {:.1f} ms CPU ({:.1f} CPU ms per million "
             "tokens), result {}\n",
             corpus.ids.size(), alphabet, corpus_ms, stage, stage_ms, stage_cpu_ms,
             stage_cpu_ms / (static_cast<double>(corpus.ids.size()) / 1e6), result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ravlet;
  if (argc < 2) {
    std::fprintf(stderr, "usage: duplication_bench <root> [--near-miss]\n"
                         "       duplication_bench --synthetic <million tokens> corpus|suffix-array|repeats\n");
    return 2;
  }
  if (std::strcmp(argv[1], "--synthetic") == 0) {
    if (argc != 4) {
      std::fprintf(stderr, "usage: duplication_bench --synthetic <million tokens> corpus|suffix-array|repeats\n");
      return 2;
    }
    return run_synthetic(std::strtod(argv[2], nullptr), argv[3]);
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

  // Each stage also reports the process CPU time it took. The stitching runs on one thread while
  // the pool sleeps, so on a loaded machine its CPU time is what it would take on a quiet one; the
  // suffix array and the LCP do part of their passes on the pool, so their CPU time is their work
  // and their wall time on a quiet machine their cost.
  auto lap = platform::MonotonicClock::now();
  std::clock_t cpu_lap = std::clock();
  std::vector<double> cpu_ms;
  auto take = [&] {
    const double ms = platform::elapsed_ms(lap);
    lap = platform::MonotonicClock::now();
    const std::clock_t now = std::clock();
    cpu_ms.push_back(1000.0 * static_cast<double>(now - cpu_lap) / CLOCKS_PER_SEC);
    cpu_lap = now;
    return ms;
  };
  // Let the pool's workers fall asleep after the parse, so they do not share the core.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  lap = platform::MonotonicClock::now();
  cpu_lap = std::clock();
  duplication::TokenCorpus corpus = duplication::build_token_corpus(files, nullptr);
  const double corpus_ms = take();
  const std::uint32_t largest = *std::max_element(corpus.ids.begin(), corpus.ids.end());
  const std::vector<std::uint32_t> suffix_array = build_suffix_array(corpus.ids, largest + 1);
  const double suffix_ms = take();
  const std::vector<duplication::RepeatGroup> repeats =
      duplication::find_repeated_token_runs(corpus, config.duplication.threshold, nullptr);
  const double repeats_ms = take();
  const std::vector<duplication::SpanGroup> stitched =
      duplication::stitch_gapped_clones(repeats, corpus.positions, config.duplication.max_gap);
  const double stitch_ms = take();
  const std::vector<CloneGroup> shapes = duplication::detect_class_shape_duplicates(
      files, config.duplication.class_name_duplicates, config.duplication.class_property_overlap_min);
  const double shapes_ms = take();
  const std::vector<CloneGroup> groups =
      detect_duplication(parsed.parsed, config.duplication, RootedGlobs(globs.duplication_exclude, root), nullptr);
  const double whole_ms = take();

  const double million = static_cast<double>(corpus.ids.size()) / 1e6;
  fmt::print("files {}  corpus positions {}  distinct ids {}  (wall ms / CPU ms)\n", files.size(), corpus.ids.size(),
             largest + 1);
  fmt::print("corpus            {:>8.1f} / {:>8.1f}\n", corpus_ms, cpu_ms[0]);
  fmt::print("suffix array      {:>8.1f} / {:>8.1f}  ({:.1f} CPU ms per million tokens)\n", suffix_ms, cpu_ms[1],
             cpu_ms[1] / million);
  fmt::print("sa+lcp+repeats    {:>8.1f} / {:>8.1f}  ({:.1f} CPU ms per million tokens), {} repeat groups\n",
             repeats_ms, cpu_ms[2], cpu_ms[2] / million, repeats.size());
  fmt::print("stitch            {:>8.1f} / {:>8.1f}  {} span groups\n", stitch_ms, cpu_ms[3], stitched.size());
  fmt::print("class shapes      {:>8.1f} / {:>8.1f}  {} groups\n", shapes_ms, cpu_ms[4], shapes.size());
  fmt::print("detect_duplication {:>7.1f} / {:>8.1f}  {} groups\n", whole_ms, cpu_ms[5], groups.size());
  return 0;
}
