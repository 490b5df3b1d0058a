/*
 * Keeps what the scans of one call share: the roots, the checked sources, the folder roots, the
 * resolved paths, and a map from each source path to what a scan made of it. A mutex guards that
 * map, so scans may look up and store entries from several threads. `find_source` hands back a
 * copy of the entry, not a reference into the map.
 */
#include "pipeline/shared_by_call.h"

#include <algorithm>
#include <utility>

#include <oneapi/tbb/parallel_for.h>

#include "util/path_components.h"
#include "util/path_order.h"

namespace ravlet {

SharedByCall::SharedByCall(std::vector<std::string> roots) : roots_(std::move(roots)) {}

// Each kept parse result is replaced by an empty `Diagnostic` in parallel, so the old results are
// freed across cores rather than one after another when the map is destroyed.
SharedByCall::~SharedByCall() {
  std::vector<KnownSource*> kept;
  kept.reserve(sources_.size());
  for (auto& [path, known] : sources_) kept.push_back(&known);
  tbb::parallel_for(std::size_t{0}, kept.size(), [&](std::size_t index) { kept[index]->result = Diagnostic{}; });
}

bool SharedByCall::nested() const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& root) { return keeps_sources_of(root); });
}

std::optional<SharedByCall::KnownSource> SharedByCall::find_source(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto found = sources_.find(path);
  if (found == sources_.end()) return std::nullopt;
  return found->second;
}

// A root that `compare_paths` finds equal is skipped, so a root never counts as inside itself.
// With roots "a" and "a/b", the scan of "a" keeps its sources and the scan of "a/b" does not.
bool SharedByCall::keeps_sources_of(const std::string& root) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const std::string& other) {
    return compare_paths(other, root) != 0 && path_starts_with(other, root);
  });
}

void SharedByCall::keep_source(const std::string& path, KnownSource known) {
  std::lock_guard lock(mutex_);
  sources_.insert_or_assign(path, std::move(known));
}

}  // namespace ravlet
