// The bare baseline the scan is measured against: list every .py file, read it, parse it with
// tree-sitter and walk the whole tree once with a cursor. Nothing else.
//
//   baseline_parse <root> [threads]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "bare_parse.h"

namespace {

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: baseline_parse <root> [threads]\n");
    return 2;
  }
  // Without a thread count, one worker per hardware thread is used; the global_control caps TBB's
  // parallelism for as long as `limit` lives, which covers the parallel_for below.
  int threads = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);

  auto list_start = std::chrono::steady_clock::now();
  std::vector<std::filesystem::path> files;
  // Directories that deny permission are skipped rather than ending the walk, and only regular
  // files whose extension is exactly ".py" are kept; listing is timed apart from parsing.
  for (auto it = std::filesystem::recursive_directory_iterator(
           argv[1], std::filesystem::directory_options::skip_permission_denied);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && it->path().extension() == ".py") files.push_back(it->path());
  }
  double list_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - list_start).count();

  std::atomic<std::uint64_t> bytes{0}, lines{0}, nodes{0};
  // Each TBB worker thread gets its own ParserSlot, so a parser is created once per thread on
  // first use and deleted when `parsers` is destroyed at the end of main.
  tbb::enumerable_thread_specific<bench::ParserSlot> parsers;
  auto start = std::chrono::steady_clock::now();
  // The totals are atomics because iterations run on several threads at once; lines are counted
  // into a local first so each file adds to `lines` only once.
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
    std::ifstream in(files[i], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // tree-sitter's string parse takes a 32-bit length, hence the narrowing cast.
    nodes += bench::parse_and_walk(parsers.local(), text.data(), static_cast<uint32_t>(text.size()));
    bytes += text.size();
    std::uint64_t count = 0;
    for (char c : text) count += c == '\n';
    lines += count;
  });
  double parse_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("files=%zu lines=%llu bytes=%llu nodes=%llu threads=%d list_ms=%.1f parse_walk_ms=%.1f\n",
              files.size(), (unsigned long long)lines.load(), (unsigned long long)bytes.load(),
              (unsigned long long)nodes.load(), threads, list_ms, parse_ms);
  return 0;
}
