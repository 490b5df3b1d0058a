#pragma once

#include <cstdint>

namespace ravlet {

// Where `init` writes. A repository is not trusted: nothing there is written through a
// symbolic link, and `init` refuses every linked path before it writes anything. In the user's
// home a link is the user's own set-up (dotfiles kept elsewhere): it is followed and stays.
enum class InstallScope : std::uint8_t { project, global };

}  // namespace ravlet
