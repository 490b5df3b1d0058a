#pragma once
// The parts of a "/"-separated path that file rules look at. A name counts as a component
// only when it is an ordinary name: ".", ".." and the file-system root are not names.

#include <optional>
#include <string_view>
#include <vector>

namespace ravlet {

// Every component in order (only "/" separates: a backslash is part of a POSIX name), the root's own included; "/" stands for the file-system root and
// "." survives only at the start, as it is written.
std::vector<std::string_view> slash_path_components(std::string_view path);

// The final component when it is an ordinary name.
std::optional<std::string_view> path_file_name(std::string_view path);

// The final component of the parent directory when it is an ordinary name.
std::optional<std::string_view> path_parent_name(std::string_view path);

// The text after the last "." of the file name; a name that only starts with "." has none.
std::optional<std::string_view> path_extension(std::string_view path);

// The file name without its extension.
std::optional<std::string_view> path_file_stem(std::string_view path);

}  // namespace ravlet
