/*
 * Builds the context a scan would give a Python file named a.py: the Python profile's typing and
 * smell semantics, default Smells, and the caller's class names. It then collects whatever the
 * detector appends.
 */
#pragma once
// Runs one per-file detector over hand-made facts of "a.py", with the built-in settings.

#include <vector>

#include "pilk/smells/detectors.h"
#include "profiles/registry.h"

namespace ravlet::testing {

inline std::vector<SmellFinding> run_file_detector(FileSmellDetector detector, const SourceFacts& facts,
                                                  const ClassNames& class_names = {}) {
  const CompiledProfile& profile = profile_for(Language::Python);
  const Smells settings;
  FunctionIndex index;
  // The index points into facts.functions, so facts must outlive the call. insert_or_assign lets a
  // later function with the same name replace an earlier one.
  for (const FunctionFacts& function : facts.functions) index.insert_or_assign(function.name, &function);
  const SmellContext context{.path = "a.py",
                             .facts = facts,
                             .settings = settings,
                             .typing = profile.typing_semantics,
                             .semantics = profile.smell_semantics,
                             .functions_by_name = index,
                             .class_names = class_names};
  std::vector<SmellFinding> findings;
  detector(context, findings);
  return findings;
}

}  // namespace ravlet::testing
