#pragma once
// The configuration of one scan root. A default-constructed `Config` is the built-in
// configuration; `load_config` and `try_load_config` (config/load.h) build one from the user's file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/smells/built_in.h"
#include "config/smells/settings.h"
#include "findings/action_level.h"

namespace ravlet {

// Test and migration files: left out of duplication by default, and appended at load time to the
// duplication, smell and cycle excludes.
inline constexpr std::array<std::string_view, 8> DEFAULT_TEST_GLOBS = {
    "**/tests/**",     "**/test/**",    "**/conftest.py",  "**/test_*.py",
    "**/*_test.py",    "**/alembic/**", "**/migrations/**", "**/versions/**"};

// Appended at load time to the scan-wide `exclude`.
inline constexpr std::array<std::string_view, 13> DEFAULT_EXCLUDE_GLOBS = {
    "**/node_modules/**", "**/.venv/**",   "**/venv/**",    "**/target/**",     "**/dist/**",
    "**/build/**",        "**/vendor/**",  "**/_vendor/**", "**/vendors/**",    "**/generated/**",
    "**/docs/**",         "**/*.min.js",   "**/*.min.css"};

struct Cache {
  // Lets the agent server's scans reuse parsed facts between scans; command-line scans ignore it.
  bool enabled = false;
  friend bool operator==(const Cache&, const Cache&) = default;
};

// Settings of an optional semantic duplication check; read, written and hashed, used by no analysis.
struct SemanticDuplication {
  bool enabled = false;
  std::uint8_t min_shape_score = 82;
  std::uint8_t comment_boost_score = 85;
  bool comment_required = true;
  friend bool operator==(const SemanticDuplication&, const SemanticDuplication&) = default;
};

struct Duplication {
  std::vector<std::string> exclude{DEFAULT_TEST_GLOBS.begin(), DEFAULT_TEST_GLOBS.end()};
  std::uint64_t threshold = 50;  // 0 turns duplication detection off
  std::uint64_t max_gap = 10;    // 0 turns gapped-clone joining off
  bool near_miss = false;
  SemanticDuplication semantic;
  bool class_name_duplicates = false;
  std::uint64_t class_property_overlap_min = 4;  // 0 turns the check off
  friend bool operator==(const Duplication&, const Duplication&) = default;
};

struct DeadCode {
  std::vector<std::string> entrypoints;       // decorator names
  std::vector<std::string> entrypoint_names;  // function or class names reached dynamically
  std::vector<std::string> entrypoint_bases;  // base classes whose subclasses are entry points
  std::vector<std::string> entry_points;      // file globs of modules reached from outside
  bool unused_imports = false;
  bool unused_methods = false;
  bool unused_properties = false;
  bool unused_variables = false;
  // Modules named by the scanned project's pyproject.toml; filled by the pipeline, never by the file.
  std::vector<std::string> pyproject_entry_modules;
  friend bool operator==(const DeadCode&, const DeadCode&) = default;
};

struct Cycles {
  std::vector<std::string> exclude;
  friend bool operator==(const Cycles&, const Cycles&) = default;
};

struct ForbiddenRule {
  std::string from;
  std::string to;
  friend bool operator==(const ForbiddenRule&, const ForbiddenRule&) = default;
};

struct Boundaries {
  std::vector<ForbiddenRule> forbidden;
  friend bool operator==(const Boundaries&, const Boundaries&) = default;
};

struct ActionPolicy {
  ActionLevel cycles = ActionLevel::warning;
  ActionLevel duplication = ActionLevel::advisory;
  ActionLevel dead_code = ActionLevel::advisory;
  ActionLevel boundaries = ActionLevel::must_fix;
  SmellActionMap smells;
  friend bool operator==(const ActionPolicy&, const ActionPolicy&) = default;
};

struct Gate {
  std::uint64_t repeat_limit = 2;
  friend bool operator==(const Gate&, const Gate&) = default;
};

struct SelfImprovement {
  bool enabled = true;
  friend bool operator==(const SelfImprovement&, const SelfImprovement&) = default;
};

// Accepted findings: a pillar or detector key and the label substrings accepted under it,
// sorted by key bytes, one entry per key.
using AcceptedFindings = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct Config {
  Cache cache;
  std::vector<std::filesystem::path> roots;
  std::vector<std::string> exclude;
  Duplication duplication;
  DeadCode dead_code;
  Cycles cycles;
  Boundaries boundaries;
  ResolvedSmells smells = default_resolved_smells();
  ActionPolicy action;
  Gate gate;
  SelfImprovement self_improvement;
  AcceptedFindings accept;

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace ravlet
