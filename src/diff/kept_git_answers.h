#pragma once
// Git's answers that the agent server keeps between its scans, as a query is handed them: the
// scan's context decides whether a scan reuses them (see scan_context.h), and the query takes
// them where they still hold (see untracked_listings.h and kept_configurations.h).

namespace ravlet {

class KeptConfigurations;
class UntrackedListings;

// A null member keeps nothing of its kind: Git is asked afresh for it.
struct KeptGitAnswers {
  UntrackedListings* untracked_listings;
  KeptConfigurations* configurations;
};

// Every answer asked of Git afresh: the command line keeps nothing between scans.
inline constexpr KeptGitAnswers kNothingKept{nullptr, nullptr};

}  // namespace ravlet
