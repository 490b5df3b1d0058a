// Crawl + parse + facts, the front half of a scan, measured the way the scan runs it, beside the
// bare baseline (read, tree-sitter parse, one cursor walk) over the very same file list.
//
//   intake_bench <root> [threads] [rounds]
// Prints one line: files, lines, crawl ms, baseline ms, parse+facts ms and their ratio, the same
// in CPU time (user + system, all threads), peak resident memory, and the memory the parsed facts
// keep alive (resident growth across the parse). With several rounds the two runs alternate, so
// load from other programs falls on both alike, and the medians are printed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "bare_parse.h"
#include "measure.h"

#include <sys/resource.h>
#include <tbb/global_control.h>

#include "config/config.h"
#include "crawl/crawl.h"
#include "spine/parser/parse_driver.h"
#include "platform/fs.h"

namespace {

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

using bench::cpu_ms;
using bench::median;

long current_rss_kib() {
  FILE* status = std::fopen("/proc/self/statm", "r");
  if (!status) return 0;
  long pages = 0, resident = 0;
  if (std::fscanf(status, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(status);
  return resident * 4;
}

double baseline_ms(const std::vector<std::string>& files) {
  tbb::enumerable_thread_specific<bench::ParserSlot> parsers;
  std::atomic<std::uint64_t> nodes{0};
  auto start = std::chrono::steady_clock::now();
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    auto text = ravlet::platform::read_file(files[i]);
    if (!text) return;
    nodes += bench::parse_and_walk(parsers.local(), text->data(), static_cast<uint32_t>(text->size()));
  });
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: intake_bench <root> [threads] [rounds]\n");
    return 2;
  }
  int threads = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);

  ravlet::Expected<ravlet::GlobSet> excludes = ravlet::compile_globs(
      std::vector<std::string>(ravlet::DEFAULT_EXCLUDE_GLOBS.begin(), ravlet::DEFAULT_EXCLUDE_GLOBS.end()));
  if (!excludes) return 1;

  auto crawl_start = std::chrono::steady_clock::now();
  ravlet::WalkOptions walk_options;
  walk_options.threads = static_cast<unsigned>(threads);
  auto crawl = ravlet::crawl_sources(argv[1], *excludes, walk_options);
  double crawl_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - crawl_start).count();
  if (!crawl) {
    std::fprintf(stderr, "crawl failed: %s\n", crawl.error().chain().c_str());
    return 1;
  }

  std::vector<double> bare_wall, bare_cpu, facts_wall, facts_cpu;
  long rss_before = 0, rss_after = 0;
  ravlet::ParseOutcome outcome;
  for (int round = 0; round < rounds; ++round) {
    double cpu_start = cpu_ms();
    bare_wall.push_back(baseline_ms(crawl->files));
    bare_cpu.push_back(cpu_ms() - cpu_start);

    outcome = {};
    if (round == 0) rss_before = current_rss_kib();
    cpu_start = cpu_ms();
    auto parse_start = std::chrono::steady_clock::now();
    outcome = ravlet::parse_files(crawl->files);
    facts_wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - parse_start).count());
    facts_cpu.push_back(cpu_ms() - cpu_start);
    if (round == 0) rss_after = current_rss_kib();  // later rounds reuse freed heap
  }
  double bare_ms = median(bare_wall), parse_ms = median(facts_wall);
  double bare_cpu_ms = median(bare_cpu), parse_cpu_ms = median(facts_cpu);

  std::uint64_t lines = 0;
  for (const auto& file : outcome.parsed) lines += file.line_count;
  std::printf("files=%zu failed=%zu lines=%llu threads=%d rounds=%d crawl_ms=%.1f baseline_ms=%.1f "
              "parse_facts_ms=%.1f ratio=%.2f baseline_cpu_ms=%.1f parse_facts_cpu_ms=%.1f cpu_ratio=%.2f "
              "peak_rss_mib=%.1f facts_rss_mib=%.1f\n",
              outcome.parsed.size(), outcome.failed.size(), (unsigned long long)lines, threads, rounds, crawl_ms,
              bare_ms, parse_ms, parse_ms / bare_ms, bare_cpu_ms, parse_cpu_ms, parse_cpu_ms / bare_cpu_ms,
              peak_rss_kib() / 1024.0, (rss_after - rss_before) / 1024.0);
  return 0;
}
