/*
 * Places the metrics store under <root>/.ravlet and gives its readers and writers their paths, a
 * lock shared across processes, whole-file replacement and stderr notices. `ensure_metrics_dir`
 * creates the directories without following links and puts a ".gitignore" holding "*" in .ravlet.
 * `acquire_metrics_lock` builds on it and polls a lock file in the metrics subdirectory.
 * `write_file_atomically` expects its caller to hold that lock, because it removes leftovers at
 * the target's temp name before writing.
 */
#include "metrics/store_dir.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "util/path_components.h"
#include "util/utf8_text.h"

namespace ravlet::metrics {
namespace {

// The temp name swaps the extension for "tmp": "events.jsonl" (12 characters, extension 5 plus its
// dot) keeps "events" and becomes "events.tmp". A name with no extension just gets ".tmp"
// appended.
std::string temp_path_for(const std::string& target) {
  std::optional<std::string_view> extension = path_extension(last_path_piece(target));
  if (!extension) return target + ".tmp";
  return target.substr(0, target.size() - extension->size() - 1) + ".tmp";
}

// A path with no parent part syncs the current directory.
std::string parent_of(const std::string& path) { return std::string(parent_path(path).value_or(".")); }

}  // namespace

void print_metrics_notice(std::string_view text) {
  // Control characters are escaped so that a path or error text read from disk cannot reach the
  // terminal raw.
  platform::write_stderr(fmt::format("[ravlet metrics] {}\n", escape_control_characters(text)));
}

void print_metrics_error(std::string_view what, const Error& error) {
  print_metrics_notice(fmt::format("{}: {}", what, error.chain()));
}

Status keep_damaged_file(const std::string& path) {
  // Moved aside rather than copied, so a file we cannot even read is kept as well; an earlier
  // kept copy is never replaced.
  auto kept = platform::rename_to_free_name(path, path + ".bad");
  if (!kept) return std::move(kept).error().context(fmt::format("keeping {} aside", path));
  print_metrics_notice(fmt::format("{} could not be read; kept it as {}", path, *kept));
  return {};
}

// Only builds <root>/.ravlet/<subdirectory>/<name>; nothing is created.
std::string metrics_file_path(const std::string& root, std::string_view name) {
  return platform::join_path(platform::join_path(platform::join_path(root, ".ravlet"), kMetricsSubdirectory), name);
}

Expected<std::string> metrics_file_to_read(const std::string& root, std::string_view name) {
  std::string path = metrics_file_path(root, name);
  // A refusal is passed on as it is, with no added context.
  if (Status refused = platform::refuse_links_below(root, path); !refused) return std::move(refused).error();
  return path;
}

// Creates .ravlet, then, when asked, the subdirectory inside it. Both errors name the final
// directory. The directory returned is the subdirectory when one was given, otherwise .ravlet.
Expected<std::string> ensure_metrics_dir(const std::string& root, std::optional<std::string_view> subdirectory) {
  std::string base = platform::join_path(root, ".ravlet");
  std::string dir = subdirectory ? platform::join_path(base, *subdirectory) : base;
  if (Status made = platform::make_directory_no_link(base); !made)
    return std::move(made).error().context(fmt::format("creating {}", dir));
  if (subdirectory) {
    if (Status made = platform::make_directory_no_link(dir); !made)
      return std::move(made).error().context(fmt::format("creating {}", dir));
  }
  std::string gitignore = platform::join_path(base, ".gitignore");
  auto written = platform::create_file_if_absent(gitignore, "*\n");
  if (!written) return std::move(written).error().context(fmt::format("writing {}", gitignore));
  return dir;
}

Expected<MetricsLock> acquire_metrics_lock(const std::string& root, std::string_view lock_name) {
  auto dir = ensure_metrics_dir(root, kMetricsSubdirectory);
  if (!dir) return std::move(dir).error();
  std::string path = platform::join_path(*dir, lock_name);
  auto file = platform::StoreLockFile::open(path);
  if (!file) return std::move(file).error().context(fmt::format("opening lock file {}", path));
  // Polls every 25 ms and prints one notice after a whole second. Elapsed time is counted in whole
  // seconds, so at 9.99 s it reads 9 and keeps waiting, and at 10.0 s it reads 10 and gives up.
  auto start = platform::MonotonicClock::now();
  bool notified = false;
  for (;;) {
    auto attempt = file->try_lock();
    // An error from the lock attempt itself is returned at once, not retried.
    if (!attempt) return std::move(attempt).error().context(fmt::format("acquiring exclusive lock on {}", path));
    // The lock file moves into the `MetricsLock` returned to the caller.
    if (*attempt == platform::StoreLockFile::Attempt::taken) return MetricsLock(std::move(*file));
    auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(platform::MonotonicClock::now() - start).count();
    if (!notified && elapsed >= 1) {
      print_metrics_notice(fmt::format("waiting for {}: held by another ravlet process?", path));
      notified = true;
    }
    if (notified && elapsed > 9)
      return Error::format("gave up acquiring exclusive lock on {} after {}s (held by another process?)", path, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

Status write_file_atomically(const std::string& target,
                             const std::function<Status(const platform::PieceWriter& write)>& produce) {
  const std::string temp_path = temp_path_for(target);
  // Every writer of `target` holds the lock our caller holds, so whatever is at these names was
  // left by a writer that is gone: without this they pile up until no name is free.
  platform::remove_leftover_temp_files(temp_path);
  platform::ReplaceFailure failure;
  Status replaced = platform::replace_file_in_pieces(target, produce, temp_path, &failure);
  if (!replaced) {
    // The array is indexed by the step's underlying value, so its order follows `ReplaceStep`. A
    // failed rename names the target; earlier steps name the temp file.
    static constexpr std::string_view kSteps[] = {"creating {}", "writing {}", "syncing {}", "replacing {}"};
    const bool renaming = failure.step == platform::ReplaceStep::replacing;
    return std::move(replaced).error().context(fmt::format(fmt::runtime(kSteps[static_cast<int>(failure.step)]),
                                                           renaming ? target : failure.temp_path));
  }
  // Syncing the parent directory after the rename is what makes the replaced name itself durable,
  // not just the file's bytes.
  platform::sync_directory(parent_of(target));
  return {};
}

// Writes the whole buffer as a single piece.
Status write_file_atomically(const std::string& target, std::string_view bytes) {
  return write_file_atomically(target, [&](const platform::PieceWriter& write) { return write(bytes); });
}

}  // namespace ravlet::metrics
