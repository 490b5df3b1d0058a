#pragma once
// Where Git keeps the user's own files: the global and system configuration and the global
// excludes file, and the ignore files outside a working tree. Found from the environment as the
// command's door read it, by reading the user's configuration files, or from Git's listing of
// its configuration that the caller hands in; Git itself is never run for this.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git_files/repository_folders.h"
#include "git_files/user_git_environment.h"

namespace ravlet {

// The home to take for Git's: HOME, else USERPROFILE (on Windows Git sets HOME itself when it
// is missing).
std::optional<std::string> user_home(const UserGitEnvironment& environment);

// Every folder Git may take for the home where that cannot be told from outside Git: HOME,
// USERPROFILE and HOMEDRIVE joined with HOMEPATH.
std::vector<std::string> possible_homes(const UserGitEnvironment& environment);

// Every global configuration file Git may read: the one GIT_CONFIG_GLOBAL names (none when it is
// set but empty), else the XDG file and each possible home's ".gitconfig" and
// ".config/git/config".
std::vector<std::string> possible_global_configuration_files(const UserGitEnvironment& environment);

// Every default global excludes file Git may read: the XDG one and each possible home's.
std::vector<std::string> possible_global_excludes_files(const UserGitEnvironment& environment);

// The system configuration file GIT_CONFIG_SYSTEM names; nothing when it names none (Git then
// reads the one it was built with).
std::optional<std::string> named_system_configuration_file(const UserGitEnvironment& environment);

// False when GIT_CONFIG_NOSYSTEM says true, as Git reads a boolean variable; where unsure, true.
bool reads_system_configuration(const UserGitEnvironment& environment);

// A path setting as Git expands it: "~/" in `home`, in the platform's spelling. Nothing for "~/"
// without a home and for another user's home ("~name/").
std::optional<std::string> expand_user_path(std::string_view value, const std::optional<std::string>& home);

// core.excludesFile is read in two places, from two sources, on purpose. The crawl mirrors Git's
// ignore rules without running Git, so it reads the setting from the user's own files and must
// settle on one file whatever it finds (find_global_excludes_file). A kept list of untracked files
// is held against what Git reads now, so it takes the setting from Git's own listing of the
// configuration in force, the repository's and the system's files included, and where it cannot
// tell which file Git reads it says so, and Git is asked (ignore_files_outside_tree). Both expand
// the value with expand_user_path.

// core.excludesFile from the user's configuration (the file GIT_CONFIG_GLOBAL names, none when
// it is set but empty; else $XDG_CONFIG_HOME/git/config or ~/.config/git/config, then
// ~/.gitconfig, the later one winning), else the default location $XDG_CONFIG_HOME/git/ignore or ~/.config/git/ignore.
// Nothing when no home is known.
std::optional<std::string> find_global_excludes_file(const UserGitEnvironment& environment);

// Every ignore file outside the working tree at `top` that Git may read there: the repository's
// exclude file, each of `global_excludes` (the default global files Git may read), and the file
// core.excludesFile names in `listing`, Git's `git config --null --list` as run there, with "~/"
// taken in `home` and a relative path from `top`. Nothing when Git could not expand that name.
std::optional<std::vector<std::string>> ignore_files_outside_tree(const std::string& top, std::string_view listing,
                                                                  const GitDirectories& git,
                                                                  const std::optional<std::string>& home,
                                                                  const std::vector<std::string>& global_excludes);

}  // namespace ravlet
