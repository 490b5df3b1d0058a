// What an agent's JSON file costs `init` per number: the file read keeping each number's text,
// written back pretty, and freed, as `init` does with `.mcp.json` or `.claude/settings.json`.
//
//   agent_file_bench [numbers] [rounds]
// For each spelling, one text `{"mcpServers":{},"data":[N, N, ...]}` of `numbers` numbers
// (default 5 Mi, a 10 MB file of zeros); prints the median milliseconds of each step, the
// nanoseconds per number of all three, and the heap the read value holds per number. Figures
// are recorded in bench/agent_file.md.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "measure.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "util/json_read.h"
#include "util/json_write.h"

namespace {

using namespace ravlet;

std::string agent_file(const std::string& spelling, std::size_t numbers) {
  std::string text = R"({"mcpServers":{},"data":[)";
  text.reserve(text.size() + numbers * (spelling.size() + 1) + 2);
  for (std::size_t i = 0; i < numbers; ++i) {
    if (i != 0) text += ',';
    text += spelling;
  }
  text += "]}";
  return text;
}

std::size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

}  // namespace

int main(int argc, char** argv) {
  // As the program does before any work.
  platform::grow_heaps_in_large_steps();
  const std::size_t numbers = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{5} << 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // Spellings the writer prints as they are, then ones whose text must be kept.
  const std::vector<std::string> spellings = {"0", "123456", "0.5", "1e1", "0.10", "3.14159265358979323846"};
  fmt::print("{} numbers a file, {} rounds, medians\n", numbers, rounds);
  fmt::print("{:<24} {:>10} {:>10} {:>10} {:>10} {:>12} {:>14}\n", "spelling", "file MB", "read ms", "write ms",
             "free ms", "ns / number", "heap B / number");
  for (const std::string& spelling : spellings) {
    const std::string text = agent_file(spelling, numbers);
    std::vector<double> read_ms, write_ms, free_ms;
    double held = 0;
    for (int round = 0; round < rounds; ++round) {
      const std::size_t before = heap_in_use();
      auto start = platform::MonotonicClock::now();
      auto value = std::make_unique<nlohmann::json>(*parse_json_keeping_number_text(*JsonText::check(text)));
      read_ms.push_back(platform::elapsed_ms(start));
      held = static_cast<double>(heap_in_use() - before) / static_cast<double>(numbers);
      start = platform::MonotonicClock::now();
      std::string written;
      JsonWriter writer(written, JsonLayout::pretty, BadUtf8::refuse);
      writer.value(*value);
      write_ms.push_back(platform::elapsed_ms(start));
      start = platform::MonotonicClock::now();
      release_json(*value);
      value.reset();
      free_ms.push_back(platform::elapsed_ms(start));
    }
    const double read = bench::median(read_ms), write = bench::median(write_ms), freed = bench::median(free_ms);
    fmt::print("{:<24} {:>10.1f} {:>10.0f} {:>10.0f} {:>10.0f} {:>12.0f} {:>14.0f}\n", spelling,
               static_cast<double>(text.size()) / 1e6, read, write, freed,
               (read + write + freed) * 1e6 / static_cast<double>(numbers), held);
  }
  return 0;
}
