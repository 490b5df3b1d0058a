/*
 * Lists the modules that a pyproject.toml's [project] tables name as entry points. Each string
 * value under scripts, gui-scripts and every entry-points group yields the text before its first
 * colon, trimmed. Text that check_toml_nesting rejects, or that toml++ cannot parse, yields an
 * empty list rather than an error.
 */
#include <toml++/toml.h>

#include "profiles/python/python_profile.h"
#include "util/toml_nesting.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

void add_string_values(const toml::table& table, std::vector<std::string>& modules) {
  // toml++ keeps keys sorted, which is the order the modules are listed in.
  for (const auto& [key, value] : table) {
    if (const auto* text = value.as_string()) python::parse_entry_point_value(text->get(), modules);
  }
}

}  // namespace

namespace python {

void parse_entry_point_value(std::string_view value, std::vector<std::string>& modules) {
  // For "pkg.cli:main" this keeps "pkg.cli". A value with no colon keeps all of its text, since
  // find gives npos and substr then takes the whole.
  std::string_view module = trim_white_space(value.substr(0, value.find(':')));
  if (!module.empty()) modules.emplace_back(module);
}

}  // namespace python

std::vector<std::string> PythonProfile::pyproject_entry_points(std::string_view pyproject_text) const {
  std::vector<std::string> modules;
  if (!check_toml_nesting(pyproject_text)) return modules;
  toml::table document;
  try {
    document = toml::parse(pyproject_text);
  } catch (const toml::parse_error&) {
    return modules;
  }
  const toml::table* project = document["project"].as_table();
  if (project == nullptr) return modules;
  for (std::string_view name : {"scripts", "gui-scripts"}) {
    if (const auto* scripts = project->get_as<toml::table>(name)) add_string_values(*scripts, modules);
  }
  if (const auto* groups = project->get_as<toml::table>("entry-points")) {
    for (const auto& [group, entries] : *groups) {
      if (const auto* table = entries.as_table()) add_string_values(*table, modules);
    }
  }
  return modules;
}

}  // namespace ravlet
