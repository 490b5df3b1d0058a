#pragma once
// Which build of the program this is, as it tells users and as the files it keeps record it.

#include <string_view>

namespace ravlet {

// As `--version` and the agent server's handshake give it.
inline constexpr std::string_view kProgramVersion = "0.3.1";

// Raised with every change that makes the same code yield other findings, other labels or other
// fingerprints (a rule added or narrowed, a name qualified, a key spelled anew), whether or not
// the version above moves: branch baselines record it, and a scan never counts as fixed or new
// what a baseline of another generation reported, since the tool, not the code, made that
// difference. Builds that find the same things share it, so rebuilding or a second install of
// one source keeps the figures counting.
inline constexpr unsigned kDetectorGeneration = 5;

}  // namespace ravlet
