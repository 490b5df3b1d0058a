#pragma once
// The glob lists of a configuration, compiled once while it is loaded and handed to every part
// of the scan that matches paths, so that none of them compiles pattern text again.

#include "util/error.h"
#include "util/glob.h"
#include "util/rooted_globs.h"

namespace ravlet {

struct Config;

struct CompiledGlobs {
  // Scan-wide, tried by the crawl, which matches every pattern against the path below the root.
  GlobSet exclude;
  // The patterns that loading appends (the default test globs) are the built-in ones.
  GlobsByOrigin duplication_exclude;
  GlobsByOrigin dead_code_entry_points;
  GlobsByOrigin cycles_exclude;
  GlobsByOrigin smells_exclude;
};

// Fails on the first pattern that does not compile, lists in configuration order:
// "invalid glob in {list} ({pattern}): {reason}". The decorator list `dead_code.entrypoints` is
// checked with the same rule but kept nowhere.
Expected<CompiledGlobs> compile_config_globs(const Config& config);

}  // namespace ravlet
