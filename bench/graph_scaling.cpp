// Module graph stages on synthetic projects of growing size: building the graph, the cycle
// search, change impact and boundary rules. Each should grow linearly with the imports, so the
// time per edge should stay flat from one size to the next.
//
//   graph_scaling [modules-of-the-smallest-size]
//
// Recorded (Release, 8 shared cores under a load of about 20, so single runs swing up to 2x):
//   modules    edges  build ms  cycles ms  impact ms  rules ms  ns/edge
//     10000    80000     278.0       30.3       28.2      23.3   4497.3
//     40000   320000    1380.5      131.1      203.8     143.3   5808.4
//    160000  1280000    6519.3      946.9     1083.1     559.3   7116.1
// The time per edge stays within the noise from 80 thousand to 1.3 million edges. Building
// dominates: every edge owns a copy of its import record.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "grask/boundaries.h"
#include "pilk/cycles.h"
#include "platform/clock.h"
#include "spine/graph/module_graph.h"
#include "spine/impact/change_impact.h"

namespace {

using namespace ravlet;

constexpr std::size_t kModulesPerPackage = 50;

std::string module_name(std::size_t index) {
  return fmt::format("proj.pkg{}.mod{}", index / kModulesPerPackage, index % kModulesPerPackage);
}

ImportRecord plain_import(std::string module, std::uint32_t line) {
  ImportRecord record;
  record.module = std::move(module);
  record.line = line;
  return record;
}

// Files that need no parse: each module imports a few neighbours (closing many loops), one
// module far away, a package member through a from-import, and two external modules.
std::vector<SourceFile> synthetic_project(std::size_t modules) {
  std::vector<SourceFile> files;
  files.reserve(modules);
  std::uint64_t state = 88172645463325252ULL;
  auto next_random = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (std::size_t index = 0; index < modules; ++index) {
    auto facts = std::make_shared<SourceFacts>();
    std::uint32_t line = 1;
    facts->imports.push_back(plain_import(module_name((index + 1) % modules), line++));
    facts->imports.push_back(plain_import(module_name((index + modules - 3) % modules), line++));
    facts->imports.push_back(plain_import(module_name(next_random() % modules), line++));
    ImportRecord from_import = plain_import(".", line++);
    from_import.names = {fmt::format("mod{}", (index + 7) % kModulesPerPackage), "helper"};
    from_import.bound_names = from_import.names;
    facts->imports.push_back(std::move(from_import));
    ImportRecord typed = plain_import(module_name(next_random() % modules), line++);
    typed.type_only = true;
    facts->imports.push_back(std::move(typed));
    facts->imports.push_back(plain_import("os", line++));
    facts->imports.push_back(plain_import(fmt::format("vendor{}.api", index % 97), line++));

    SourceFile file;
    file.path = fmt::format("./proj/pkg{}/mod{}.py", index / kModulesPerPackage, index % kModulesPerPackage);
    file.facts = std::move(facts);
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t smallest = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000;
  const std::vector<std::string> roots = {"."};
  const RootedGlobs exclude({GlobSet(), *compile_globs({"**/pkg0/*.py"})}, "./proj");
  const std::vector<ForbiddenImport> rules = {
      {"proj.pkg1", "proj.pkg2"}, {"proj.pkg3*", "vendor*"}, {"*/mod9.py", "proj.pkg4"}};

  std::printf("%10s %10s %10s %12s %12s %12s %12s\n", "modules", "edges", "build ms", "cycles ms", "impact ms",
              "rules ms", "ns/edge");
  for (std::size_t modules = smallest; modules <= smallest * 16; modules *= 4) {
    const std::vector<SourceFile> files = synthetic_project(modules);
    std::vector<std::string> changed;
    for (std::size_t index = 0; index < modules; index += 101) changed.push_back(files[index].path);

    auto start = platform::MonotonicClock::now();
    FolderSourceRoots searched;
    const ModuleGraph graph = build_module_graph(files, {}, roots, ScanRootNames{".", "."}, searched);
    const double build_ms = platform::elapsed_ms(start);

    start = platform::MonotonicClock::now();
    const std::vector<CycleFinding> cycles = detect_import_cycles(graph, exclude);
    const double cycles_ms = platform::elapsed_ms(start);

    start = platform::MonotonicClock::now();
    const ImpactResult backwards = compute_impact(graph, changed, true, true);
    const ImpactResult forwards = compute_impact(graph, changed, false, true);
    const double impact_ms = platform::elapsed_ms(start);

    start = platform::MonotonicClock::now();
    const BoundaryCheck check = match_boundary_rules(graph, rules, "./proj");
    const double rules_ms = platform::elapsed_ms(start);

    const double total_ns = (build_ms + cycles_ms + impact_ms + rules_ms) * 1e6;
    std::printf("%10zu %10zu %10.1f %12.1f %12.1f %12.1f %12.1f\n", modules, graph.edge_count(), build_ms, cycles_ms,
                impact_ms, rules_ms, total_ns / static_cast<double>(graph.edge_count()));
    // Keep the results alive so nothing is optimised away.
    if (cycles.empty() || backwards.distances.empty() || forwards.distances.empty() || check.violations.empty()) {
      std::printf("unexpectedly empty result\n");
    }
  }
  return 0;
}
