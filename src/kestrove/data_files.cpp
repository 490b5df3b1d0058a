#include "kestrove/data_files.h"

#include <algorithm>
#include <map>
#include <optional>

#include "util/path_components.h"
#include "util/path_order.h"

namespace ravlet {

std::vector<std::string> data_file_readers(std::span<const std::string> data_files,
                                           std::span<const std::string> code_files, std::string_view top) {
  std::vector<std::string> readers;
  if (data_files.empty()) return readers;
  std::map<std::string_view, std::vector<std::string_view>, PathOrder> code_by_folder;
  for (const std::string& file : code_files) {
    if (std::optional<std::string_view> folder = parent_path(file)) code_by_folder[*folder].push_back(file);
  }
  const std::size_t top_depth = path_component_count(top);
  for (const std::string& file : data_files) {
    const std::vector<std::string_view> components = path_components(file);
    if (std::find(components.begin(), components.end(), "__pycache__") != components.end()) continue;
    for (std::optional<std::string_view> folder = parent_path(file);
         folder && path_starts_with(*folder, top) && path_component_count(*folder) > top_depth;
         folder = parent_path(*folder)) {
      auto code = code_by_folder.find(*folder);
      if (code == code_by_folder.end()) continue;
      readers.insert(readers.end(), code->second.begin(), code->second.end());
      break;
    }
  }
  std::sort(readers.begin(), readers.end(), PathOrder{});
  readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
  return readers;
}

}  // namespace ravlet
