#pragma once
// Path texts are UTF-8 in files and messages; these convert to and from file-system paths without
// depending on the process's locale.

#include <filesystem>
#include <string>
#include <string_view>

namespace ravlet {

std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace ravlet
