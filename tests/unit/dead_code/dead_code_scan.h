#pragma once
// A throw-away project run through the real parse, graph and dead-code detection, with its
// findings written as short lines so that tables of cases read at a glance.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "findings/records.h"
#include "graph_support/python_tree.h"
#include "pilk/dead_code/dead_code.h"
#include "spine/graph/module_graph.h"
#include "support/globs.h"

namespace ravlet::testing {

// "module symbol kind confidence line", the path left out: every module here lies in one file.
inline std::string describe(const DeadCodeFinding& finding) {
  return fmt::format("{} {} {} {} {}", finding.module.empty() ? "-" : finding.module, finding.symbol,
                     symbol_kind_name(finding.kind), confidence_name(finding.confidence), finding.line);
}

inline std::vector<std::string> describe(const std::vector<DeadCodeFinding>& findings) {
  std::vector<std::string> lines;
  for (const DeadCodeFinding& finding : findings) lines.push_back(describe(finding));
  return lines;
}

// The project's findings of every tier, in the detector's order.
class DeadCodeScan {
 public:
  explicit DeadCodeScan(const PythonTree::Sources& sources) : files_(tree_.parse_sources(sources)) {
    graph_ = testing::module_graph(files_, {}, tree_.root_names());
  }

  std::vector<std::string> findings(const DeadCode& config = {}) const {
    return describe(detect_dead_code(graph_, files_, config, configured_globs(config.entry_points, tree_.root())));
  }
  // Only the findings of one kind.
  std::vector<std::string> findings(const DeadCode& config, SymbolKind kind) const {
    std::vector<DeadCodeFinding> all = detect_dead_code(graph_, files_, config, configured_globs(config.entry_points, tree_.root()));
    std::erase_if(all, [&](const DeadCodeFinding& finding) { return finding.kind != kind; });
    return describe(all);
  }
  const std::vector<SourceFile>& files() const { return files_; }
  const ModuleGraph& graph() const { return graph_; }
  const PythonTree& tree() const { return tree_; }

 private:
  PythonTree tree_;
  std::vector<SourceFile> files_;
  ModuleGraph graph_;
};

// One case of a pass: a project and the findings of one kind it must give.
struct PassCase {
  const char* name;
  PythonTree::Sources sources;
  std::vector<std::string> findings;
};

inline void expect_pass_cases(std::span<const PassCase> cases, const DeadCode& config, SymbolKind kind) {
  for (const PassCase& c : cases) {
    DeadCodeScan scan(c.sources);
    EXPECT_EQ(scan.findings(config, kind), c.findings) << c.name;
  }
}

// Parsed files and the selection of them that the class analyses take.
class ParsedProject {
 public:
  explicit ParsedProject(const PythonTree::Sources& sources) : files_(tree_.parse_sources(sources)) {
    for (const SourceFile& file : files_) selection_.push_back(&file);
  }
  const std::vector<const SourceFile*>& files() const { return selection_; }

 private:
  PythonTree tree_;
  std::vector<SourceFile> files_;
  std::vector<const SourceFile*> selection_;
};

inline DeadCode with_switches(bool imports, bool methods, bool properties, bool variables = false) {
  DeadCode config;
  config.unused_imports = imports;
  config.unused_methods = methods;
  config.unused_properties = properties;
  config.unused_variables = variables;
  return config;
}

}  // namespace ravlet::testing
