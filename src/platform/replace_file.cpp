#include "platform/replace_file.h"

#include "platform/system_parts.h"

namespace ravlet::platform {
namespace {

// Names tried before giving up; a tree that holds more leftovers than this is not ours to tidy.
constexpr int kMaxNumberedNames = 1000;

std::string numbered(const std::string& base, int number) {
  return number == 0 ? base : base + "." + std::to_string(number);
}

Error no_free_name(const std::string& base) {
  return Error::format("no free name for {}: {} numbered names are taken", base, kMaxNumberedNames);
}

// Creates the first free numbered name exclusively; never opens what is there.
Expected<FileHandle> create_numbered_file(const std::string& base, std::string& created) {
  for (int number = 0; number < kMaxNumberedNames; ++number) {
    created = numbered(base, number);
    Expected<std::optional<FileHandle>> file = detail::create_new_file(created);
    if (!file) return std::move(file).error();
    if (*file) return std::move(**file);
  }
  return no_free_name(base);
}

}  // namespace

Status replace_file(const std::string& target, std::string_view content, const std::string& temp_path,
                    ReplaceFailure* failure) {
  ReplaceFailure local;
  ReplaceFailure& where = failure != nullptr ? *failure : local;
  where.step = ReplaceStep::creating;
  Expected<FileHandle> file = create_numbered_file(temp_path, where.temp_path);
  if (!file) return std::move(file).error();
  Status done = detail::write_file(*file, content);
  if (!done) {
    where.step = ReplaceStep::writing;
  } else if (done = detail::sync_file(*file); !done) {
    where.step = ReplaceStep::syncing;
  }
  if (Status closed = file->close(); !closed && done) {
    where.step = ReplaceStep::syncing;
    done = std::move(closed);
  }
  if (done) {
    done = detail::rename_over(where.temp_path, target);
    if (!done) where.step = ReplaceStep::replacing;
  }
  // Created by this call alone, so it is ours to remove.
  if (!done) detail::remove_file(where.temp_path);
  return done;
}

Status replace_file(const std::string& target, std::string_view content) {
  return replace_file(target, content, target + ".tmp");
}

Expected<std::string> rename_to_free_name(const std::string& path, const std::string& new_path) {
  for (int number = 0; number < kMaxNumberedNames; ++number) {
    std::string name = numbered(new_path, number);
    Expected<bool> renamed = detail::rename_if_free(path, name);
    if (!renamed) return std::move(renamed).error();
    if (*renamed) return name;
  }
  return no_free_name(new_path);
}

}  // namespace ravlet::platform
