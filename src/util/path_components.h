#pragma once
// Lexical path helpers: components, names, joins, the platform's spelling. "/" separates
// components; on Windows "\" does too, while elsewhere it is an ordinary character of a file name.
// Nothing here touches the file system or canonicalises: two spellings of one file stay two paths.
// Order: util/path_order.h.
//
// A leading separator is a component of its own (the root), a leading "." is kept, empty pieces
// and any later "." are dropped, and ".." is kept wherever it stands. On Windows a verbatim path
// ("\\?\...") names exactly what it spells: its prefix is the root, only "\" separates after it
// and "." is a name there.
//
// Where a quirk of path spelling belongs: what the text alone decides (the separators, the
// verbatim prefix, the spelling we write) is here; what else differs by platform (which paths are
// absolute, such as drive letters and network shares, and the canonical form the system reports)
// is platform/paths.h, which takes the separators from here.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravlet {

#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
// The separator of every path this program writes.
inline constexpr char kPreferredSeparator = '\\';
#else
inline constexpr std::string_view kPathSeparators = "/";
inline constexpr char kPreferredSeparator = '/';
#endif

constexpr bool is_path_separator(char c) { return kPathSeparators.find(c) != std::string_view::npos; }

// "\\?\" starts the path: on Windows it goes to the system as written, names and all.
bool is_verbatim_path(std::string_view path);

// `path` in the platform's spelling: on Windows every "/" written "\" (a verbatim path stays as it
// is, since "/" is no separator there) and a bare drive "C:" written "C:."; elsewhere unchanged.
// Paths taken from Git, a user or a configuration are turned into this form before they are
// joined, shown or compared.
std::string platform_path_spelling(std::string_view path);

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

// The part of `path` that lies below the scan root `root`, as a view into `path`: from its first
// component after the root's; the root's own name when `path` is the root (a root that is one
// file); `path` itself when it does not lie under `root`. Globs match this part of a scanned
// file's path, so that the folders above a checkout never decide what is found.
std::string_view path_within_root(std::string_view path, std::string_view root);

// The last component's name when it and the one before it are names, e.g. "pkg" for "src/pkg/a.py".
std::optional<std::string_view> parent_name(std::string_view path);

// The final name splits at its last "." into stem and extension, unless that "." starts it: ".env"
// is all stem. Nothing when the path ends in no name.
std::optional<std::string_view> path_extension(std::string_view path);
std::optional<std::string_view> path_file_stem(std::string_view path);

// The text after the last separator, the whole path when there is none: cheaper than
// final_component where the text is known to end in a name, and empty after a trailing separator.
std::string_view last_path_piece(std::string_view path);

// `name` appended below `directory` with the platform's separator between, whatever `name` starts
// with; an empty directory leaves `name` alone. `name` is taken as written: a name from a directory
// listing, or a relative path already in the platform's spelling. Resolving one path against
// another, whatever their spelling: platform::join_path.
std::string append_path(std::string_view directory, std::string_view name);

// Components written back with "/" between them, as keys and glob subjects are: the same text for
// one path on every platform. A root component is written "/", a verbatim prefix as it stands.
std::string join_path_components(std::span<const std::string_view> components);

// `path` with every "\" written "/", on every platform, so that paths written on either match and
// print alike. The second form copies into `buffer` only when there is a "\" to replace.
std::string with_forward_slashes(std::string_view path);
std::string_view with_forward_slashes(std::string_view path, std::string& buffer);

}  // namespace ravlet
