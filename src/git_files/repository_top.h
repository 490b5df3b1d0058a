#pragma once
// The repository a folder lies in, found by looking upward for a ".git" entry, as the crawl
// takes Git's ignore rules from it and as the agent tools tell a repository's top from a folder
// inside it. Git itself is never run for this.

#include <optional>
#include <string>
#include <string_view>

namespace ravlet {

// What a folder counts as when its ".git" entry can be neither found nor ruled out (the file
// system refuses to say, for want of permission, say). Git passes such a folder over; a caller
// that must not trust an answer it cannot check takes it for a repository's top.
enum class UnsureGitEntry : bool { passed_over, taken_as_top };

// Whether `folder` holds a ".git" entry of any kind, links not followed.
bool holds_git_entry(std::string_view folder, UnsureGitEntry unsure);

// The nearest folder holding a ".git" entry of any kind, links not followed: `start` itself (a
// folder's path, returned as given), else the nearest one above it. Nothing when no folder up
// to the file system's root holds one.
std::optional<std::string> enclosing_repository_top(std::string_view start, UnsureGitEntry unsure);

}  // namespace ravlet
