/*
 * Installs an agent's Ravlet skill under `base`. The skill is either the built-in SKILL_TEMPLATE
 * as a single SKILL.md, or, when `base/skills/ravlet` is a real directory holding a regular
 * SKILL.md, a copy of that whole directory. skill_place decides which, and where, from the agent's
 * project or global skill directory. Both skill_destinations and install_skill start from it, so
 * the paths listed for checking are the ones installing writes. list_copy builds a copy plan with
 * parents before their contents, and copy_dir_recursive carries it out with the given
 * InstallScope.
 */
#include "setup/skill.h"

#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "setup/agents.h"
#include "setup/local_data.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// A customised skill reached through a link could copy files from anywhere.
bool is_real_directory(const std::string& path) {
  // Links are not followed, so a link to a directory reports its own type. An error from file_type
  // counts as not a directory.
  auto type = platform::file_type(path, /*follow_links=*/false);
  return type && *type == platform::FileType::directory;
}

// Where the skill goes, and the folder to copy instead of the template, if any.
struct SkillPlace {
  std::string destination;
  std::optional<std::string> custom_source;  // a `skills/ravlet` with a SKILL.md, copied whole
};

// A customised skill whose SKILL.md is not a plain file (a link is never followed) would leave
// the agent without a skill, so it is refused rather than copied without it.
Expected<std::optional<SkillPlace>> skill_place(const std::string& base, std::string_view agent_id, bool global) {
  // An unknown agent id, or an agent with no skill directory at this level, gives no place rather
  // than an error.
  const AgentSpec* agent = agent_by_id(agent_id);
  if (agent == nullptr) return std::optional<SkillPlace>();
  const auto& skill_dir = global ? agent->global_skill_dir : agent->project_skill_dir;
  if (!skill_dir) return std::optional<SkillPlace>();
  std::optional<SkillPlace> place = SkillPlace{platform::join_path(base, *skill_dir), std::nullopt};
  const std::string source = platform::join_path(platform::join_path(base, "skills"), "ravlet");
  // If `skills` or `skills/ravlet` is missing, is a file or is a link, the built-in template is
  // used.
  if (!is_real_directory(platform::join_path(base, "skills")) || !is_real_directory(source)) return place;
  const std::string skill_file = platform::join_path(source, "SKILL.md");
  auto type = platform::file_type(skill_file, /*follow_links=*/false);
  // If file_type reports an error for SKILL.md, the folder is not used and the template is written
  // instead.
  if (!type) return place;
  // A SKILL.md that exists but is a directory, link or other non-regular type stops the install.
  if (*type != platform::FileType::regular) {
    return Error::format("refusing to copy the skill from {}: {} is not a regular file ({})",
                         decode_utf8_lossy(source), decode_utf8_lossy(skill_file),
                         platform::file_type_description(*type));
  }
  place->custom_source = source;
  return place;
}

// One step of a copy plan: a directory to create or a regular file to copy from `from` to `to`.
struct CopyEntry {
  std::string from;
  std::string to;
  bool directory = false;
};

// Every directory and regular file below `source`, parents before what they hold.
Status list_copy(const std::string& source, const std::string& destination, std::vector<CopyEntry>& entries) {
  auto listed = platform::list_directory(source);
  if (!listed) return std::move(listed).error().context(fmt::format("reading {}", decode_utf8_lossy(source)));
  for (const platform::DirectoryEntry& entry : *listed) {
    const bool directory = entry.type == platform::FileType::directory;
    // Links and other special entries are dropped here, which keeps the copy inside `source`.
    if (!directory && entry.type != platform::FileType::regular) continue;
    // Each entry is pushed before its directory is walked, so every directory comes before what it
    // holds.
    entries.push_back(
        CopyEntry{platform::join_path(source, entry.name), platform::join_path(destination, entry.name), directory});
    if (directory) {
      if (Status listed_below = list_copy(entries.back().from, entries.back().to, entries); !listed_below)
        return listed_below;
    }
  }
  return {};
}

}  // namespace

// The first path is always the destination directory itself. The template case adds only its
// SKILL.md. The copy case adds every planned `to` in list_copy's order, for example dest,
// dest/SKILL.md, dest/refs, dest/refs/a.md.
Expected<std::vector<std::string>> skill_destinations(const std::string& base, std::string_view agent_id,
                                                      bool global) {
  auto found = skill_place(base, agent_id, global);
  if (!found) return std::move(found).error();
  const std::optional<SkillPlace>& place = *found;
  // No place means nothing would be written, so the list is empty.
  if (!place) return std::vector<std::string>();
  std::vector<std::string> paths{place->destination};
  if (!place->custom_source) {
    paths.push_back(platform::join_path(place->destination, "SKILL.md"));
    return paths;
  }
  std::vector<CopyEntry> entries;
  if (Status listed = list_copy(*place->custom_source, place->destination, entries); !listed)
    return std::move(listed).error();
  for (CopyEntry& entry : entries) paths.push_back(std::move(entry.to));
  return paths;
}

Expected<std::optional<std::string>> install_skill(const std::string& base, std::string_view agent_id, bool global) {
  auto found = skill_place(base, agent_id, global);
  if (!found) return std::move(found).error();
  const std::optional<SkillPlace>& place = *found;
  if (!place) return std::optional<std::string>();
  const InstallScope scope = global ? InstallScope::global : InstallScope::project;
  const std::string& destination = place->destination;
  // The destination is created first in both cases, before anything is written into it.
  Status created = context_creating_dir(create_install_directory(destination, scope), destination);
  if (!created) return std::move(created).error();
  if (place->custom_source) {
    Status copied = copy_dir_recursive(*place->custom_source, destination, scope);
    if (!copied) return std::move(copied).error();
  } else {
    const std::string file = platform::join_path(destination, "SKILL.md");
    // Replaces any existing SKILL.md with the whole template.
    Status written = context_writing_file(replace_whole_file(file, SKILL_TEMPLATE, scope), file);
    if (!written) return std::move(written).error();
  }
  return std::optional<std::string>(fmt::format("installed Ravlet skill in {}", decode_utf8_lossy(destination)));
}

// The full plan is listed before anything is created, so a listing error stops the copy before any
// directory or file is written.
Status copy_dir_recursive(const std::string& source, const std::string& destination, InstallScope scope) {
  std::vector<CopyEntry> entries;
  if (Status listed = list_copy(source, destination, entries); !listed) return listed;
  for (const CopyEntry& entry : entries) {
    if (entry.directory) {
      // Plan order guarantees each directory exists before the files inside it are written.
      Status created = context_creating_dir(create_install_directory(entry.to, scope), entry.to);
      if (!created) return created;
      continue;
    }
    auto content = read_agent_file(entry.from);
    // A read failure and a write failure both get the same "copying ... to ..." context.
    Status copied = content ? replace_whole_file(entry.to, *content, scope) : Status(std::move(content).error());
    if (!copied) {
      return std::move(copied).context(
          fmt::format("copying {} to {}", decode_utf8_lossy(entry.from), decode_utf8_lossy(entry.to)));
    }
  }
  return {};
}

}  // namespace ravlet
