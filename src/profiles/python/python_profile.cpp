/*
 * Defines the shared Python profile; it ignores no import edge.
 */
#include "profiles/python/python_profile.h"

namespace ravlet {

const PythonProfile kPythonProfile;

bool PythonProfile::ignores_import_edge(std::string_view, std::string_view) const { return false; }

}  // namespace ravlet
