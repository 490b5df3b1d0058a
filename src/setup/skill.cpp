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
  auto type = platform::file_type(path, /*follow_links=*/false);
  return type && *type == platform::FileType::directory;
}

}  // namespace

Expected<std::optional<std::string>> install_skill(const std::string& base, std::string_view agent_id, bool global) {
  const AgentSpec* agent = agent_by_id(agent_id);
  if (agent == nullptr) return std::optional<std::string>();
  const auto& skill_dir = global ? agent->global_skill_dir : agent->project_skill_dir;
  if (!skill_dir) return std::optional<std::string>();
  const std::string source = platform::join_path(platform::join_path(base, "skills"), "ravlet");
  const std::string destination = platform::join_path(base, *skill_dir);
  Status created = context_creating_dir(create_directory_not_link(destination), destination);
  if (!created) return std::move(created).error();
  if (is_real_directory(platform::join_path(base, "skills")) && is_real_directory(source) &&
      platform::file_type(platform::join_path(source, "SKILL.md"), /*follow_links=*/false)) {
    Status copied = copy_dir_recursive(source, destination);
    if (!copied) return std::move(copied).error();
  } else {
    const std::string file = platform::join_path(destination, "SKILL.md");
    Status written = context_writing_file(replace_whole_file(file, SKILL_TEMPLATE), file);
    if (!written) return std::move(written).error();
  }
  return std::optional<std::string>(fmt::format("installed Ravlet skill in {}", decode_utf8_lossy(destination)));
}

Status copy_dir_recursive(const std::string& source, const std::string& destination) {
  auto entries = platform::list_directory(source);
  if (!entries) return std::move(entries).error().context(fmt::format("reading {}", decode_utf8_lossy(source)));
  for (const platform::DirectoryEntry& entry : *entries) {
    const std::string from = platform::join_path(source, entry.name);
    const std::string to = platform::join_path(destination, entry.name);
    if (entry.type == platform::FileType::directory) {
      Status created = context_creating_dir(create_directory_not_link(to), to);
      if (!created) return created;
      if (Status copied = copy_dir_recursive(from, to); !copied) return copied;
    } else if (entry.type == platform::FileType::regular) {
      auto content = read_agent_file(from);
      Status copied = content ? replace_whole_file(to, *content) : Status(std::move(content).error());
      if (!copied) {
        return std::move(copied).context(
            fmt::format("copying {} to {}", decode_utf8_lossy(from), decode_utf8_lossy(to)));
      }
    }
  }
  return {};
}

}  // namespace ravlet
