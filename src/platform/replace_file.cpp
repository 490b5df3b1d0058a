#include "platform/replace_file.h"

#include <algorithm>

#include "platform/dir.h"
#include "platform/system_parts.h"
#include "util/path_components.h"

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

// `name` is `base` or one of its numbered names.
bool is_numbered_name(std::string_view name, std::string_view base) {
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  if (name.empty()) return true;
  if (name.size() < 2 || name[0] != '.' || name[1] == '0') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Creates the first free numbered name exclusively; never opens what is there.
Expected<FileHandle> create_numbered_file(const std::string& base, bool private_to_owner, std::string& created) {
  for (int number = 0; number < kMaxNumberedNames; ++number) {
    created = numbered(base, number);
    Expected<std::optional<FileHandle>> file = detail::create_new_file(created, private_to_owner);
    if (!file) return std::move(file).error();
    if (*file) return std::move(**file);
  }
  return no_free_name(base);
}

}  // namespace

Status replace_file_in_pieces(const std::string& target, const std::function<Status(const PieceWriter& write)>& produce,
                              const std::string& temp_path, ReplaceFailure* failure) {
  ReplaceFailure local;
  ReplaceFailure& where = failure != nullptr ? *failure : local;
  where.step = ReplaceStep::creating;
  // Known before the new file is made, so that a private file's content is never open to others.
  const std::optional<detail::KeptAttributes> kept = detail::attributes_to_keep(target);
  Expected<FileHandle> file = create_numbered_file(temp_path, kept.has_value(), where.temp_path);
  if (!file) return std::move(file).error();
  if (kept) detail::keep_attributes(*file, *kept);
  Status done = produce([&](std::string_view piece) { return detail::write_file(*file, piece); });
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

Status replace_file(const std::string& target, std::string_view content, const std::string& temp_path,
                    ReplaceFailure* failure) {
  return replace_file_in_pieces(
      target, [&](const PieceWriter& write) { return write(content); }, temp_path, failure);
}

Status replace_file(const std::string& target, std::string_view content) {
  return replace_file(target, content, target + ".tmp");
}

void remove_leftover_temp_files(const std::string& temp_path) {
  const std::string_view name = last_path_piece(temp_path);
  const std::string folder(parent_path(temp_path).value_or("."));
  // Unlistable: the write takes the next free numbered name, as it would beside any leftover.
  auto entries = list_directory(folder);
  if (!entries) return;
  for (const DirectoryEntry& entry : *entries) {
    if (entry.type != FileType::directory && is_numbered_name(entry.name, name)) {
      detail::remove_file(append_path(folder, entry.name));
    }
  }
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
