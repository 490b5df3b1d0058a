#pragma once
// A stable 64-bit identity of the configuration in force. The values are stored in the metrics
// files and compared across runs and builds, so the mixing, the constants and the order in which
// fields are fed are fixed: a new field takes its place in the field tables (config/fields.cpp)
// and changes every stored hash.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "findings/smell_kind.h"

namespace ravlet {

struct Config;
class SmellActionMap;

// Reduces bytes to one word; no seed, so equal bytes give equal words in every process.
std::uint64_t compress_bytes(std::string_view bytes);

class ConfigHasher {
 public:
  void add(std::uint64_t value) { state_ = (state_ + value) * kMultiplier; }
  void add_bool(bool value) { add(value ? 1 : 0); }
  // The compressed bytes, then a terminator so that ("ab", "c") and ("a", "bc") differ.
  void add_text(std::string_view text);
  void add_text_list(std::span<const std::string> texts);
  void add_smell_kinds(std::span<const SmellKind> kinds);
  void add_smell_actions(const SmellActionMap& actions);
  // A path given as text, read with Windows prefixes and separators on every OS, so that the
  // hash of one configuration does not depend on where it was taken.
  void add_path(std::string_view path);
  void add_native_path(const std::filesystem::path& path);

  std::uint64_t state() const { return state_; }
  std::uint64_t finish() const { return (state_ << 26) | (state_ >> 38); }

 private:
  static constexpr std::uint64_t kMultiplier = 0xf1357aea2e62a9c5ULL;
  std::uint64_t state_ = 0;
};

std::uint64_t config_hash(const Config& config);
// The identity of what decides which findings a scan has: the configuration without what only
// hides, ranks or acts on them (`accept`, `action`, `gate`, `self_improvement`, `cache`).
std::uint64_t findings_config_hash(const Config& config);

}  // namespace ravlet
