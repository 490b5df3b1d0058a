// The source crawl alone, as a scan runs it (default exclude globs, ignore files honoured), over
// several rounds: the directory walk, the ignore-file matching and the exclude globs.
//
//   crawl_bench <root> [threads] [rounds]
// Prints one line: files, problems, threads, rounds, and the median wall and CPU milliseconds
// (user + system, all threads) of one crawl.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "crawl/crawl.h"
#include "measure.h"
#include "util/glob.h"

using bench::cpu_ms;
using bench::median;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: crawl_bench <root> [threads] [rounds]\n");
    return 2;
  }
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::vector<std::string> patterns(ravlet::DEFAULT_EXCLUDE_GLOBS.begin(), ravlet::DEFAULT_EXCLUDE_GLOBS.end());
  ravlet::Expected<ravlet::GlobSet> excludes = ravlet::compile_globs(patterns);
  if (!excludes) return 1;
  ravlet::WalkOptions options;
  options.threads = threads;
  options.global_excludes_file = "";

  std::vector<double> wall, cpu;
  std::size_t files = 0, problems = 0;
  for (int round = 0; round < rounds; ++round) {
    const double cpu_start = cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    auto crawl = ravlet::crawl_sources(argv[1], *excludes, options);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(cpu_ms() - cpu_start);
    if (!crawl) {
      std::fprintf(stderr, "crawl failed: %s\n", crawl.error().chain().c_str());
      return 1;
    }
    files = crawl->files.size();
    problems = crawl->errors.size();
  }
  std::printf("files=%zu problems=%zu threads=%u rounds=%d crawl_ms=%.1f crawl_cpu_ms=%.1f\n", files, problems, threads,
              rounds, median(wall), median(cpu));
  return 0;
}
