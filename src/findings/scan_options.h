#pragma once
// The scan flags of the command line, shared by every command that can start a scan and by
// the report filters that read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "findings/action_level.h"

namespace ravlet {

struct ScanOptions {
  std::optional<std::uint64_t> threshold;
  bool summary = false;
  bool json = false;
  std::optional<std::uint64_t> max;
  bool all = false;
  bool duplicates = false;
  bool dead_code = false;
  bool cycles = false;
  bool boundaries = false;
  bool smells = false;
  std::vector<std::string> output_glob;  // --output-glob and --filter, in command-line order
  bool diff = false;
  std::optional<std::string> diff_from;  // "-" means standard input
  std::optional<ActionLevel> fail_on_new;
  bool explain = false;

  friend bool operator==(const ScanOptions&, const ScanOptions&) = default;
};

}  // namespace ravlet
