#pragma once
// Where Git keeps the user's own files: the global and system configuration and the global
// excludes file. Found from the environment as the command's door read it, and by reading the
// user's configuration files; Git itself is never run for this.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// core.excludesFile from the user's configuration (the file GIT_CONFIG_GLOBAL names, none when
// it is set but empty; else $XDG_CONFIG_HOME/git/config or ~/.config/git/config, then
// ~/.gitconfig, the later one winning), else the default location $XDG_CONFIG_HOME/git/ignore or ~/.config/git/ignore.
// Nothing when no home is known.
std::optional<std::string> find_global_excludes_file(const UserGitEnvironment& environment);

}  // namespace ravlet
