#include "platform/fs.h"

#include <mutex>
#include <set>

#include "platform/dir.h"
#include "platform/paths.h"
#include "platform/system_parts.h"

namespace ravlet::platform {

Expected<std::string> read_file(const std::string& path, std::size_t limit) {
  Expected<detail::OpenFile> opened = detail::open_file(path);
  if (!opened) return std::move(opened).error();
  std::string content;
  if (opened->size > 0 && opened->size <= limit) content.reserve(static_cast<std::size_t>(opened->size));
  const FileHandle& file = opened->file;
  Status read = detail::read_capped(
      [&file](char* buffer, std::size_t size) { return detail::read_some(file, buffer, size); }, content, limit);
  if (!read) return std::move(read).error();
  return content;
}

namespace {

constexpr std::string_view kScratchPrefix = "ravlet-";
// Held by the folder's live owner: a sweep that takes it finds the owner gone.
constexpr std::string_view kInUse = "in-use";
// Where the owner takes the lock before it puts it in place, so that no sweep meets it free first.
constexpr std::string_view kInUseTaken = "in-use.taken";
constexpr std::string_view kWork = "work";

// Removes `path` and all it holds; a link is removed, never followed. True when nothing is left.
// Every name reaches the system in the form that holds a path of any length.
bool remove_tree(const std::string& path) {
  Expected<FileType> type = file_type(path, false);
  if (!type) return type.error().is_not_found();
  if (*type == FileType::directory) {
    if (Expected<std::vector<DirectoryEntry>> entries = list_directory(path)) {
      for (const DirectoryEntry& entry : *entries) remove_tree(join_path(path, entry.name));
    }
    return detail::remove_empty_directory(path);
  }
  detail::remove_file(path);
  Expected<FileType> left = file_type(path, false);
  if (!left) return left.error().is_not_found();
  // A link to a folder is, on Windows, removed as a folder is.
  return detail::remove_empty_directory(path);
}

// Removes a scratch folder whose lock the caller holds: all it holds, then its lock, and only once
// nothing else is left, so that what could not be removed keeps a lock file for a later sweep to
// take and try again. Windows keeps an open file's name until its handle is closed: the lock is
// let go before its file is removed.
void remove_held(const std::string& folder, StoreLockFile& lock) {
  bool emptied = false;
  if (Expected<std::vector<DirectoryEntry>> entries = list_directory(folder)) {
    emptied = true;
    for (const DirectoryEntry& entry : *entries) {
      if (entry.name == kInUse || entry.name == kInUseTaken) continue;
      emptied = remove_tree(join_path(folder, entry.name)) && emptied;
    }
  }
  lock.release();
  if (!emptied) return;
  detail::remove_file(join_path(folder, kInUseTaken));
  detail::remove_file(join_path(folder, kInUse));
  detail::remove_empty_directory(folder);
}

void remove_abandoned_in(const std::string& temporary) {
  Expected<std::vector<DirectoryEntry>> entries = list_directory(temporary);
  if (!entries) return;
  for (const DirectoryEntry& entry : *entries) {
    if (entry.type != FileType::directory || !entry.name.starts_with(kScratchPrefix)) continue;
    const std::string folder = join_path(temporary, entry.name);
    if (!detail::is_private_directory(folder)) continue;
    Expected<StoreLockFile> lock = StoreLockFile::open_existing(join_path(folder, kInUse));
    if (!lock) continue;
    Expected<StoreLockFile::Attempt> attempt = lock->try_lock();
    if (attempt && *attempt == StoreLockFile::Attempt::taken) remove_held(folder, *lock);
  }
}

// A sweep reads the whole temporary folder, which may hold very many entries: each process sweeps
// a temporary folder once, when it first makes a scratch folder there or as a server starts.
void remove_abandoned_once_in(const std::string& temporary) {
  static std::mutex swept_mutex;
  static std::set<std::string> swept;
  const std::lock_guard<std::mutex> sweeping(swept_mutex);
  if (swept.insert(temporary).second) remove_abandoned_in(temporary);
}

}  // namespace

Expected<ScratchDirectory> ScratchDirectory::make() {
  Expected<std::string> temporary = detail::temporary_folder();
  if (!temporary) return std::move(temporary).error();
  remove_abandoned_once_in(*temporary);
  Expected<std::string> folder = detail::make_private_directory(*temporary, kScratchPrefix);
  if (!folder) return std::move(folder).error();
  const std::string taken = join_path(*folder, kInUseTaken);
  Expected<StoreLockFile> lock = StoreLockFile::open(taken);
  if (!lock) {
    remove_tree(*folder);
    return std::move(lock).error();
  }
  std::string path = join_path(*folder, kWork);
  Status ready = [&]() -> Status {
    Expected<StoreLockFile::Attempt> attempt = lock->try_lock();
    if (!attempt) return std::move(attempt).error();
    if (*attempt != StoreLockFile::Attempt::taken) return Error("the new folder's lock is held");
    if (Status placed = detail::rename_over(taken, join_path(*folder, kInUse)); !placed) return placed;
    return create_directories(path);
  }();
  if (!ready) {
    remove_held(*folder, *lock);
    return std::move(ready).error();
  }
  return ScratchDirectory(std::move(*folder), std::move(path), std::move(*lock));
}

ScratchDirectory::~ScratchDirectory() {
  if (!folder_.empty()) remove_held(folder_, in_use_);
}

void remove_abandoned_scratch_directories() {
  if (Expected<std::string> temporary = detail::temporary_folder()) remove_abandoned_once_in(*temporary);
}

}  // namespace ravlet::platform
