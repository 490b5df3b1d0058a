#pragma once
// The store's directory under a repository root, its lock files and atomic file replacement.
// The repository is not trusted: nothing here is written through a symbolic link.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/replace_file.h"
#include "platform/store_files.h"
#include "util/error.h"

namespace ravlet::metrics {

inline constexpr std::string_view kMetricsSubdirectory = "local-metrics";

// `<root>/.ravlet/<subdirectory>` (or `.ravlet` itself), created with `.ravlet/.gitignore`.
Expected<std::string> ensure_metrics_dir(const std::string& root, std::optional<std::string_view> subdirectory);

// `<root>/.ravlet/local-metrics/<name>`, nothing created.
std::string metrics_file_path(const std::string& root, std::string_view name);

// A held lock file; released when destroyed.
class MetricsLock {
 public:
  explicit MetricsLock(platform::StoreLockFile file) : file_(std::move(file)) {}
  void release() { file_.release(); }

 private:
  platform::StoreLockFile file_;
};

// Waits up to 10 whole seconds for the exclusive lock, printing one notice after the first.
Expected<MetricsLock> acquire_metrics_lock(const std::string& root, std::string_view lock_name);

// Replaces `target` through a new `<target stem>.tmp`, synced, renamed in one step; the file
// keeps its mode. The caller holds the lock file that guards `target`: what killed writers left
// at the temporary name and its numbered names is removed first (a directory there makes the
// write take the next free numbered name).
Status write_file_atomically(const std::string& target, std::string_view bytes);
// The same, the bytes handed over piece by piece by `produce`: a rewrite of a file of any size.
Status write_file_atomically(const std::string& target,
                             const std::function<Status(const platform::PieceWriter& write)>& produce);

// Prints "[ravlet metrics] {what}: {error chain}" on standard error.
void print_metrics_error(std::string_view what, const Error& error);
// Prints "[ravlet metrics] {text}" on standard error.
void print_metrics_notice(std::string_view text);

// Keeps a damaged data file as `<name>.bad` (or `<name>.bad.1`, ... when that is taken) before it
// is replaced, and says so. A writer that cannot keep it must not replace it.
Status keep_damaged_file(const std::string& path);

// `<root>/.ravlet/local-metrics/<name>` to be read without a lock: an error when a folder on the way
// is a symbolic link, which a writer would refuse too.
Expected<std::string> metrics_file_to_read(const std::string& root, std::string_view name);

// Upper bound for reading a store file whole (the event log is read in pieces).
inline constexpr std::uint64_t kMaxStoreFileBytes = 256ull * 1024 * 1024;

}  // namespace ravlet::metrics
