#pragma once
// Machine-generated Python files that findings would only add noise to: recognised by their
// path, and for some rules by markers in their first lines.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ravlet {

// Up to five constraints on a path; an absent one always holds. All comparisons are exact.
struct GeneratedPathPattern {
  std::optional<std::string_view> extension;
  std::optional<std::string_view> file_name;
  std::optional<std::string_view> parent_name;
  std::span<const std::string_view> excluded_stems;
  // For every group, some component of the path must equal one of the group's names.
  std::span<const std::span<const std::string_view>> component_groups;
};

bool matches_generated_path_pattern(const GeneratedPathPattern& pattern, std::string_view path);

// Reads the file only when a rule that needs its header matches the path, and then only once.
// A file that cannot be read as UTF-8 text within the input limit (input_limit.h) is not
// generated, and reading stops there. With `text`, a file read to its end leaves its text there.
bool is_generated_python_file(const std::string& path, std::optional<std::string>* text = nullptr);

}  // namespace ravlet
