#include "kestrove/pytest_module_path.h"

#include <algorithm>
#include <optional>

#include "kestrove/folder_tree.h"
#include "profiles/python/module_semantics.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

bool is_identifier_byte(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') || (value >= '0' && value <= '9') ||
         value == '_' || value >= 0x80;
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// `rest`, the text after `sys.path`, changes it: a call that adds, removes or reorders, or an
// assignment to it or to a slice of it (`sys.path[:0] = [...]`); reading it is no change.
bool changes_what_precedes(std::string_view rest) {
  if (!rest.empty() && is_identifier_byte(rest.front())) return false;  // sys.path_hooks
  rest = skip_blanks(rest);
  for (std::string_view call : {".insert", ".append", ".extend", ".remove", ".pop", ".clear", "+="}) {
    if (rest.starts_with(call)) return true;
  }
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    rest = skip_blanks(rest.substr(close + 1));
  }
  return rest.starts_with('=') && !rest.starts_with("==");
}

// Calls `visit(position)` for each position of `text` that lies in code, outside comments and
// string literals (a test that runs a child process often writes the child's code in one), until
// `visit` returns true; whether it did.
template <typename Visit>
bool any_code_position(std::string_view text, Visit visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    const char next = text[at];
    if (next == '#') {
      at = text.find('\n', at);
      if (at == std::string_view::npos) return false;
      continue;
    }
    if (next == '\'' || next == '"') {
      const std::string_view quotes = next == '"' ? std::string_view("\"\"\"") : std::string_view("\'\'\'");
      const bool triple = text.substr(at, 3) == quotes;
      const std::string_view close = triple ? quotes : quotes.substr(0, 1);
      at += close.size();
      while (at < text.size()) {
        if (text[at] == '\\') {
          at += 2;
        } else if (text.substr(at, close.size()) == close) {
          at += close.size();
          break;
        } else if (!triple && text[at] == '\n') {
          break;  // not closed on its line: the rest of the file is read as code again
        } else {
          ++at;
        }
      }
      continue;
    }
    if (visit(at)) return true;
    ++at;
  }
  return false;
}

// `path` below `root` without its "." and ".." steps, spelled as the graph's paths are; nothing
// when it leaves the root.
std::optional<std::string> folder_below_root(std::string_view path, std::string_view root) {
  std::optional<std::vector<std::string_view>> below = components_after_prefix(path, root);
  if (!below) return std::nullopt;
  std::vector<std::string_view> kept;
  for (std::string_view component : *below) {
    if (component == ".") continue;
    if (component == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  std::string folder(root);
  for (std::string_view component : kept) folder = append_path(folder, component);
  return folder;
}

// The first line of `text`, without its line end.
std::string_view first_line(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

std::string_view trimmed(std::string_view text) {
  text = skip_blanks(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether `word` stands in `text` as a whole name.
bool holds_name(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_identifier_byte(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !is_identifier_byte(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The names a module sets to whether it runs as a script (`is_standalone = __name__ == '__main__'
// and __package__ is None`), each with what it may say next.
class ScriptGuards {
 public:
  // Whether `expression`, a line's condition or value, is false wherever pytest imports the module:
  // a conjunction one of whose terms asks whether the module runs as a script, `__name__` being the
  // module's own name there.
  bool false_when_imported(std::string_view expression) const {
    expression = trimmed(expression);
    if (expression.find(" or ") != std::string_view::npos || expression.find("not ") != std::string_view::npos) {
      return false;
    }
    for (std::size_t start = 0; start <= expression.size();) {
      const std::size_t end = std::min(expression.find(" and ", start), expression.size());
      std::string_view term = trimmed(expression.substr(start, end - start));
      while (term.starts_with('(') && term.ends_with(')')) term = trimmed(term.substr(1, term.size() - 2));
      if (asks_for_a_script_run(term) || std::find(names_.begin(), names_.end(), term) != names_.end()) return true;
      start = end + 5;
    }
    return false;
  }

  // A module-level line that may set such a name.
  void note(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals + 1 == line.size() || line[equals + 1] == '=') return;
    const std::string_view name = trimmed(line.substr(0, equals));
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_identifier_byte)) return;
    if (false_when_imported(line.substr(equals + 1))) {
      names_.emplace_back(name);
    } else {
      std::erase(names_, name);
    }
  }

 private:
  // `__name__ == "__main__"`, with either quote and any blanks.
  static bool asks_for_a_script_run(std::string_view term) {
    const std::size_t equal = term.find("==");
    if (equal == std::string_view::npos) return false;
    const std::string_view left = trimmed(term.substr(0, equal));
    const std::string_view right = trimmed(term.substr(equal + 2));
    auto is_main = [](std::string_view side) { return side == "\"__main__\"" || side == "'__main__'"; };
    return (left == "__name__" && is_main(right)) || (right == "__name__" && is_main(left));
  }

  std::vector<std::string> names_;
};

// Whether the body of the module-level statement that starts `statement` runs after the module
// is imported, if ever: that of a function or a class, and that of an `if` that only a run as a
// script takes. The body of any other (`try`, `with`, another `if`) runs as it is imported.
bool runs_later(std::string_view statement, const ScriptGuards& guards) {
  if (statement.starts_with('@')) return true;
  if (statement.starts_with("async")) statement = skip_blanks(statement.substr(5));
  for (std::string_view keyword : {std::string_view("def"), std::string_view("class")}) {
    if (statement.starts_with(keyword) && statement.size() > keyword.size() &&
        !is_identifier_byte(statement[keyword.size()])) {
      return true;
    }
  }
  if (!statement.starts_with("if") || statement.size() == 2 || is_identifier_byte(statement[2])) return false;
  std::string_view condition = trimmed(first_line(statement).substr(2));
  if (!condition.ends_with(':')) return false;
  condition.remove_suffix(1);
  return guards.false_when_imported(condition);
}

}  // namespace

std::vector<std::string> pytest_module_path(const ModuleGraph& graph, const std::vector<NodeIndex>& pytest_tests,
                                            std::span<const std::string> pythonpath, std::string_view root,
                                            PathProbes& probes) {
  PytestImportFolders import_folders(pytest_package_test(probes));
  std::vector<std::string> folders;
  auto add_import_folders = [&](std::string_view path) {
    if (std::optional<std::string_view> folder = parent_path(path)) {
      const std::vector<std::string>& found = import_folders.of(*folder);
      folders.insert(folders.end(), found.begin(), found.end());
    }
  };
  for (NodeIndex test : pytest_tests) add_import_folders(graph.node(test).path);
  for (const ModuleNode& module : graph.nodes()) {
    if (!module.external && final_component(module.path) == std::optional<std::string_view>("conftest.py")) {
      add_import_folders(module.path);
    }
  }
  for (const std::string& folder : pythonpath) {
    if (std::optional<std::string> below = folder_below_root(folder, root)) folders.push_back(std::move(*below));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

ImplicitImporters pytest_path_importers(const ModuleGraph& graph, std::span<const SourceFile> files,
                                        const PathToNode& path_to_node, std::span<const std::string> folders) {
  ImplicitImporters importers;
  if (folders.empty()) return importers;
  // The modules' files as steps below their folders, so that a name is looked up below a folder
  // one short component at a time, however deep the folder lies; each folder is added once.
  FolderTree tree;
  std::unordered_map<FolderTree::Folder, NodeIndex> module_at;
  std::unordered_map<std::string_view, FolderTree::Folder> folder_of;
  for (const auto& [path, node] : path_to_node) {
    const std::optional<std::string_view> folder = parent_path(path);
    const std::optional<std::string_view> name = final_component(path);
    if (!folder || !name) continue;
    auto [known, added] = folder_of.try_emplace(*folder, 0);
    if (added) known->second = tree.add_folder(*folder);
    module_at.emplace(tree.add_child(known->second, *name), node);
  }
  std::unordered_map<FolderTree::Folder, std::size_t> folder_index;
  std::vector<FolderTree::Folder> folder_ids;
  for (std::size_t index = 0; index < folders.size(); ++index) {
    folder_ids.push_back(tree.add_folder(folders[index]));
    folder_index.emplace(folder_ids.back(), index);
  }
  // The first name of an import decides which folders may hold what it loads: the name of each
  // folder or module file directly below one of them -> those folders.
  TextMap<std::vector<std::size_t>> folders_holding;
  for (FolderTree::Folder entry = 1; entry < tree.folder_count(); ++entry) {
    auto found = folder_index.find(tree.parent(entry));
    if (found == folder_index.end()) continue;
    std::string_view name = tree.name(entry);
    if (module_at.contains(entry)) {
      if (!name.ends_with(".py")) continue;
      name.remove_suffix(3);
    }
    folders_holding[std::string(name)].push_back(found->second);
  }
  for (auto& [name, holding] : folders_holding) {
    std::sort(holding.begin(), holding.end());
    holding.erase(std::unique(holding.begin(), holding.end()), holding.end());
  }

  auto module_below = [&](std::optional<FolderTree::Folder> folder, std::string_view name) -> std::optional<NodeIndex> {
    if (!folder) return std::nullopt;
    const std::optional<FolderTree::Folder> entry = tree.child(*folder, name);
    if (!entry) return std::nullopt;
    auto found = module_at.find(*entry);
    return found == module_at.end() ? std::nullopt : std::optional<NodeIndex>(found->second);
  };
  // Every package on the way runs too, so each leading part of the name loads its module.
  std::string file_name;
  auto reach = [&](NodeIndex importer, std::string_view dotted) {
    auto holding = folders_holding.find(dotted.substr(0, dotted.find('.')));
    if (holding == folders_holding.end()) return;
    for (std::size_t index : holding->second) {
      std::optional<FolderTree::Folder> current = folder_ids[index];
      for (std::size_t start = 0; current && start <= dotted.size();) {
        const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
        const std::string_view component = dotted.substr(start, dot - start);
        file_name.assign(component).append(".py");
        const std::optional<FolderTree::Folder> below = tree.child(*current, component);
        for (std::optional<NodeIndex> target : {module_below(current, file_name), module_below(below, "__init__.py")}) {
          if (target && *target != importer) importers[*target].push_back(importer);
        }
        current = below;
        start = dot + 1;
      }
    }
  };
  for (NodeIndex node = 0; node < graph.node_count(); ++node) {
    const ModuleNode& module = graph.node(node);
    if (module.external || !module.file_index || *module.file_index >= files.size()) continue;
    const SourceFile& file = files[*module.file_index];
    if (!file.facts) continue;
    for (const ImportRecord& record : file.facts->imports) {
      // A relative import loads from its package, never through the path.
      if (record.type_only || record.module.empty() || record.module.front() == '.') continue;
      reach(node, record.module);
      for (const std::string& name : record.names) {
        if (name != "*") reach(node, record.module + "." + name);
      }
    }
  }
  for (auto& [target, nodes] : importers) {
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  }
  return importers;
}

bool changes_module_path(std::string_view text, bool top_level_only) {
  constexpr std::string_view kPath = "sys.path";
  constexpr std::string_view kSiteFolder = "addsitedir";
  constexpr std::string_view kFromSys = "from sys import";
  if (text.find(kPath) == std::string_view::npos && text.find(kSiteFolder) == std::string_view::npos &&
      text.find(kFromSys) == std::string_view::npos) {
    return false;
  }
  // The module-level statement the code seen so far belongs to: a line of code that starts
  // unindented begins one.
  std::string_view statement;
  ScriptGuards guards;
  return any_code_position(text, [&](std::size_t at) {
    if ((at == 0 || text[at - 1] == '\n') && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' &&
        text[at] != '\n') {
      statement = text.substr(at);
      if (top_level_only) guards.note(first_line(statement));
    }
    const std::string_view here = text.substr(at);
    if (!here.starts_with(kPath) && !here.starts_with(kSiteFolder) && !here.starts_with(kFromSys)) return false;
    // Where only what runs as pytest imports the module counts: the `except ImportError:` that puts
    // a folder on the path and imports again does, a test's own set-up does not.
    if (top_level_only && runs_later(statement, guards)) return false;
    if (here.starts_with(kPath)) return changes_what_precedes(here.substr(kPath.size()));
    if (here.starts_with(kSiteFolder)) return skip_blanks(here.substr(kSiteFolder.size())).starts_with('(');
    // `from sys import path`, perhaps among other names: what the file does with it is not followed.
    const std::string_view names = here.substr(kFromSys.size(), here.find('\n') - kFromSys.size());
    return holds_name(names, "path");
  });
}

}  // namespace ravlet
