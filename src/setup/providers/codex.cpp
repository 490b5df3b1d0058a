/*
 * Adds or replaces the `ravlet` server entry in a TOML configuration by editing its text, so every
 * other line and comment stays as written. The text is first parsed to refuse bad input, then
 * split into statements. `plan_edit` finds the byte ranges to drop and where new keys go, and
 * `apply_edit` splices them in. The result is parsed again and checked by `holds_new_entry` before
 * anything is written.
 */
#include "setup/providers/codex.h"

#include <algorithm>
#include <optional>

#include <toml++/toml.h>

#include "config/file_helpers.h"
#include "util/filesystem_path.h"
#include "util/toml_text.h"
#include "config/toml_reading.h"
#include "setup/local_data.h"
#include "setup/providers/toml_lines.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

using toml_lines::Statement;
using toml_lines::StatementKind;

const std::vector<std::string> kServersPath = {"mcp_servers"};
const std::vector<std::string> kEntryPath = {"mcp_servers", "ravlet"};

// Both `[table]` and `[[array]]` headers open a section that runs to the next header.
bool is_header(const Statement& statement) {
  return statement.kind == StatementKind::table_header || statement.kind == StatementKind::array_header;
}

// The executable is quoted as a TOML string, so spaces or quotes in its path survive.
std::string entry_keys(const std::string& executable) {
  return fmt::format("command = {}\nargs = [\"mcp\", \"serve\"]\n", quote_toml_string(executable));
}

// Byte ranges to drop: every statement that defines something inside the old entry. A section
// goes from its header to its last key, so comments leading into the next header stay.
struct Edit {
  std::vector<std::pair<std::size_t, std::size_t>> removed;
  std::optional<std::size_t> kept_header_end;  // the entry's own header, whose keys are replaced
  std::optional<std::size_t> insert_at;        // where a new header goes, when there is none
};

Edit plan_edit(const std::vector<Statement>& statements, std::size_t text_size) {
  Edit edit;
  std::size_t last_servers_end = 0;
  bool servers_has_header = false;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const Statement& statement = statements[i];
    if (!is_header(statement)) continue;
    std::size_t section_end = statement.end;
    for (std::size_t j = i + 1; j < statements.size() && !is_header(statements[j]); ++j) {
      if (statements[j].kind == StatementKind::key_value) section_end = statements[j].end;
    }
    // The first `[mcp_servers.ravlet]` header is kept and only its keys are dropped. Any other
    // header under the entry, such as `[mcp_servers.ravlet.env]` or a second
    // `[mcp_servers.ravlet]`, is dropped with its whole section.
    const bool in_entry = toml_lines::starts_with_path(statement.path, kEntryPath);
    if (in_entry && statement.kind == StatementKind::table_header && statement.path == kEntryPath &&
        !edit.kept_header_end) {
      edit.kept_header_end = statement.end;
      if (section_end > statement.end) edit.removed.emplace_back(statement.end, section_end);
    } else if (in_entry) {
      edit.removed.emplace_back(statement.begin, section_end);
    }
    // Every header under `mcp_servers`, the entry's own included, moves `last_servers_end`
    // forward, wherever it appears in the file.
    if (toml_lines::starts_with_path(statement.path, kServersPath)) {
      servers_has_header = true;
      last_servers_end = std::max(last_servers_end, section_end);
    }
  }
  // Catches entry keys written outside the entry's header, such as dotted keys under
  // `[mcp_servers]`, unless a dropped section already covers them.
  for (const Statement& statement : statements) {
    if (statement.kind != StatementKind::key_value || !toml_lines::starts_with_path(statement.path, kEntryPath)) {
      continue;
    }
    const bool already_removed = std::any_of(edit.removed.begin(), edit.removed.end(), [&](const auto& range) {
      return range.first <= statement.begin && statement.end <= range.second;
    });
    if (!already_removed) edit.removed.emplace_back(statement.begin, statement.end);
  }
  // Without a kept header, the new table goes after the last servers section, or at the end of the
  // text when there is none.
  if (!edit.kept_header_end) edit.insert_at = servers_has_header ? last_servers_end : text_size;
  return edit;
}

std::string apply_edit(const std::string& text, const Edit& edit, const std::string& executable,
                       bool servers_missing) {
  std::vector<std::pair<std::size_t, std::string>> insertions;
  if (edit.kept_header_end) insertions.emplace_back(*edit.kept_header_end, entry_keys(executable));
  if (edit.insert_at) {
    std::string block;
    const std::size_t at = *edit.insert_at;
    if (at > 0 && text[at - 1] != '\n') block += '\n';
    // True at the start or after two newlines. For `a = 1` with no servers table, the block
    // becomes `\n\n[mcp_servers]\n\n[mcp_servers.ravlet]\n` plus the keys.
    const bool blank_before = at == 0 || (at >= 2 && text[at - 1] == '\n' && text[at - 2] == '\n');
    if (servers_missing) {
      // Skips the separating blank line when only white space precedes the insertion point, so an
      // empty file starts directly with `[mcp_servers]`.
      if (!blank_before && !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; })) {
        block += '\n';
      }
      block += "[mcp_servers]\n";
      block += '\n';
    } else if (!blank_before) {
      block += '\n';
    }
    block += "[mcp_servers.ravlet]\n" + entry_keys(executable);
    insertions.emplace_back(at, std::move(block));
  }
  std::string out;
  std::size_t pos = 0;
  auto removed = edit.removed;
  std::sort(removed.begin(), removed.end());
  std::sort(insertions.begin(), insertions.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t next_insertion = 0;
  auto emit_insertions_up_to = [&](std::size_t limit) {
    // `<=` emits an insertion that sits where a removed range begins ahead of the removal, so the
    // kept header's new keys take the place of its old ones.
    while (next_insertion < insertions.size() && insertions[next_insertion].first <= limit) {
      const std::size_t at = insertions[next_insertion].first;
      if (at > pos) {
        out.append(text, pos, at - pos);
        pos = at;
      }
      out += insertions[next_insertion].second;
      ++next_insertion;
    }
  };
  for (const auto& [begin, end] : removed) {
    // A range starting inside text already skipped is passed over.
    if (begin < pos) continue;
    emit_insertions_up_to(begin);
    out.append(text, pos, begin - pos);
    pos = end;
  }
  // Flushes insertions at or past the last removal, such as a table appended at the end.
  emit_insertions_up_to(text.size());
  out.append(text, pos, std::string::npos);
  return out;
}

bool holds_new_entry(const toml::table& document, const std::string& executable) {
  const toml::node_view entry = document["mcp_servers"]["ravlet"];
  const toml::table* table = entry.as_table();
  // Exactly two keys: an old key the edit left merged into the entry makes the check fail.
  if (table == nullptr || table->size() != 2) return false;
  const auto* command = entry["command"].as_string();
  const auto* args = entry["args"].as_array();
  if (command == nullptr || command->get() != executable || args == nullptr || args->size() != 2) return false;
  return entry["args"][0].value_or(std::string()) == "mcp" && entry["args"][1].value_or(std::string()) == "serve";
}

}  // namespace

Expected<std::string> codex_with_mcp_server(const std::string& text, const std::string& path,
                                            const std::string& executable) {
  auto document = config_toml::parse_document(text);
  if (!document) {
    return std::move(document)
        .context(fmt::format("parsing {} \u2014 refusing to modify an unparseable config", decode_utf8_lossy(path)))
        .error();
  }
  const toml::node* servers = document->get("mcp_servers");
  // A value that is not a table, or an inline table, cannot take a `[mcp_servers.ravlet]` header,
  // so it is refused.
  if (servers != nullptr && (!servers->is_table() || servers->as_table()->is_inline())) {
    return Error::format("{}: `mcp_servers` must be a TOML table", decode_utf8_lossy(path));
  }
  const Edit edit = plan_edit(toml_lines::split_statements(text), text.size());
  std::string updated = apply_edit(text, edit, executable, servers == nullptr);
  auto check = config_toml::parse_document(updated);
  // Guards the text splice: if the result does not parse or the entry differs, nothing is written.
  if (!check || !holds_new_entry(*check, executable)) {
    return Error::format("{}: cannot place the `ravlet` table among the existing `mcp_servers` entries; register "
                         "ravlet manually",
                         decode_utf8_lossy(path));
  }
  return updated;
}

Status codex_register_mcp_server(const std::string& path, const std::string& executable, InstallScope scope) {
  auto text = read_file_if_exists(path_from_utf8(path));
  if (!text) {
    Error error = std::move(text).error();
    // Not UTF-8 is a reading failure here, like any other.
    if (error.causes().empty()) return std::move(error).context(fmt::format("reading {}", decode_utf8_lossy(path)));
    return error;
  }
  auto updated = codex_with_mcp_server(*text, path, executable);
  if (!updated) return std::move(updated).error();
  return context_writing_file(replace_whole_file(path, *updated, scope), path);
}

}  // namespace ravlet
