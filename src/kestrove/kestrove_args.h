#pragma once
// The `kestrove` arguments, kept apart from the command-line parser that fills them so that
// selection reads them without depending on it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravlet {

// Which test runner `kestrove` uses; auto leaves it to detection.
enum class RunnerChoice : std::uint8_t { auto_ = 0, pytest = 1, vitest = 2, jest = 3 };

struct KestroveArgs {
  std::optional<std::string> path{};
  std::optional<std::string> base{};  // a Git revision
  bool staged = false;
  std::vector<std::string> changed_files{};
  bool plan = false;
  bool json = false;
  bool full = false;
  bool strict_dynamic = false;
  RunnerChoice runner = RunnerChoice::auto_;
  std::vector<std::string> runner_args{};  // the words after "--", unchanged

  friend bool operator==(const KestroveArgs&, const KestroveArgs&) = default;
};

}  // namespace ravlet
