#pragma once
// Lexical path components. "/" separates components; on Windows "\" does too, while elsewhere it is
// an ordinary character of a file name. Nothing here touches the file system or canonicalises:
// two spellings of one file stay two paths.
//
// A leading separator is a component of its own (the root), a leading "." is kept, empty pieces
// and any later "." are dropped, and ".." is kept wherever it stands.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

constexpr bool is_path_separator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

// Views into `path`, in order.
std::vector<std::string_view> path_components(std::string_view path);

// `path` without its last component; nothing for a path of one component or none (so "a.py",
// "." and "/" have no parent, while "./a.py" has ".").
std::optional<std::string_view> parent_path(std::string_view path);

// The last component when it is a name, i.e. not the root, "." or "..".
std::optional<std::string_view> final_component(std::string_view path);

// True when every component of `prefix` equals the component of `path` at the same position.
bool path_starts_with(std::string_view path, std::string_view prefix);

// The components of `path` after those of `prefix`; nothing when `path` does not start with it.
std::optional<std::vector<std::string_view>> components_after_prefix(std::string_view path, std::string_view prefix);

std::size_t path_component_count(std::string_view path);

// `path` relative to `root`, its components below the root joined by "/"; `path` itself when it
// does not lie under `root`. File snapshots of a scan root are keyed this way.
std::string path_below_root(std::string_view path, std::string_view root);

}  // namespace ravlet
