#include "platform/fs.h"

#include <filesystem>
#include <system_error>

#include "platform/dir.h"
#include "platform/paths.h"
#include "platform/system_parts.h"
#include "util/filesystem_path.h"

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

// Removes a scratch folder whose lock the caller holds. Nothing inside is followed: a link is
// removed, not its target. Windows keeps an open file's name until its handle is closed, so what
// the first pass leaves goes once the lock is let go.
void remove_held(const std::string& folder, StoreLockFile& lock) {
  std::error_code ignored;
  std::filesystem::remove_all(path_from_utf8(folder), ignored);
  lock.release();
  std::filesystem::remove_all(path_from_utf8(folder), ignored);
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

}  // namespace

Expected<ScratchDirectory> ScratchDirectory::make() {
  Expected<std::string> temporary = detail::temporary_folder();
  if (!temporary) return std::move(temporary).error();
  remove_abandoned_in(*temporary);
  Expected<std::string> folder = detail::make_private_directory(*temporary, kScratchPrefix);
  if (!folder) return std::move(folder).error();
  const std::string taken = join_path(*folder, kInUseTaken);
  Expected<StoreLockFile> lock = StoreLockFile::open(taken);
  if (!lock) {
    std::error_code ignored;
    std::filesystem::remove_all(path_from_utf8(*folder), ignored);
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
  if (Expected<std::string> temporary = detail::temporary_folder()) remove_abandoned_in(*temporary);
}

}  // namespace ravlet::platform
