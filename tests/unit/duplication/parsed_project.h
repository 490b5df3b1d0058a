#pragma once
// Parses small Python sources and writes clone groups as short lines relative to the project.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "findings/records.h"
#include "graph_support/python_tree.h"
#include "duplication/synthetic_files.h"

namespace ravlet::testing {

class ParsedProject {
 public:
  explicit ParsedProject(const PythonTree::Sources& sources) : files_(tree_.parse_sources(sources)) {}

  const std::vector<SourceFile>& files() const { return files_; }
  std::vector<const SourceFile*> file_pointers() const { return pointers(files_); }

  // "[level] length: file start-end, ... (hint)" per group, paths relative to the project.
  std::vector<std::string> describe(const std::vector<CloneGroup>& groups) const {
    std::vector<std::string> lines;
    for (const CloneGroup& group : groups) {
      std::string line = group.action == ActionLevel::info ? "info " : "";
      line += std::to_string(group.token_length) + ":";
      for (const CloneOccurrence& occurrence : group.occurrences) {
        std::string file = occurrence.file;
        if (file.starts_with(tree_.root() + kPreferredSeparator)) file.erase(0, tree_.root().size() + 1);
        line += fmt::format(" {} {}-{}", file, occurrence.start_row, occurrence.end_row);
      }
      if (group.hint) line += " (" + *group.hint + ")";
      lines.push_back(line);
    }
    return lines;
  }

 private:
  PythonTree tree_;
  std::vector<SourceFile> files_;
};

}  // namespace ravlet::testing
