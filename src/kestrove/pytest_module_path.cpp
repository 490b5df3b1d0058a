#include "kestrove/pytest_module_path.h"

#include <algorithm>
#include <optional>

#include "kestrove/folder_tree.h"
#include "profiles/python/module_semantics.h"
#include "util/path_components.h"

namespace ravlet {
namespace {

// `text` holds `word` where no identifier character follows it.
bool holds_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if (end == text.size()) return true;
    const auto next = static_cast<unsigned char>(text[end]);
    const bool continues = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                           (next >= '0' && next <= '9') || next == '_' || next >= 0x80;
    if (!continues) return true;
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
  FolderTree tree;
  std::unordered_map<FolderTree::Folder, std::size_t> folder_index;
  for (std::size_t index = 0; index < folders.size(); ++index) folder_index.emplace(tree.add_folder(folders[index]), index);
  // The first name of an import decides which folders may hold what it loads: the name of each
  // folder or module file directly below one of them -> those folders.
  TextMap<std::vector<std::size_t>> folders_holding;
  for (const auto& [path, node] : path_to_node) {
    const std::vector<FolderTree::Folder> above = tree.folders_above(path);
    if (std::none_of(above.begin(), above.end(), [&](FolderTree::Folder folder) { return folder_index.contains(folder); })) {
      continue;
    }
    const std::vector<std::string_view> components = path_components(path);
    for (std::size_t depth = 0; depth < above.size(); ++depth) {
      auto found = folder_index.find(above[depth]);
      if (found == folder_index.end()) continue;
      std::string_view name = components[depth + 1];
      if (depth + 2 == components.size()) {
        if (!name.ends_with(".py")) continue;
        name.remove_suffix(3);
      }
      folders_holding[std::string(name)].push_back(found->second);
    }
  }
  for (auto& [name, holding] : folders_holding) {
    std::sort(holding.begin(), holding.end());
    holding.erase(std::unique(holding.begin(), holding.end()), holding.end());
  }

  auto node_at = [&](const std::string& path) -> std::optional<NodeIndex> {
    auto found = path_to_node.find(path);
    return found == path_to_node.end() ? std::nullopt : std::optional<NodeIndex>(found->second);
  };
  // Every package on the way runs too, so each leading part of the name loads its module.
  auto reach = [&](NodeIndex importer, std::string_view dotted) {
    const std::string_view first = dotted.substr(0, dotted.find('.'));
    auto holding = folders_holding.find(first);
    if (holding == folders_holding.end()) return;
    for (std::size_t folder : holding->second) {
      std::string current = folders[folder];
      for (std::size_t start = 0; start <= dotted.size();) {
        const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
        const std::string_view component = dotted.substr(start, dot - start);
        for (std::optional<NodeIndex> target :
             {node_at(append_path(current, std::string(component) + ".py")),
              node_at(append_path(append_path(current, component), "__init__.py"))}) {
          if (target && *target != importer) importers[*target].push_back(importer);
        }
        current = append_path(current, component);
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

bool changes_module_path(std::string_view text) {
  if (holds_word(text, "sys.path") || holds_word(text, "addsitedir")) return true;
  // `from sys import path`, perhaps among other names.
  for (std::size_t at = text.find("from sys import"); at != std::string_view::npos;
       at = text.find("from sys import", at + 1)) {
    const std::string_view line = text.substr(at, text.find('\n', at) - at);
    if (holds_word(line, "path")) return true;
  }
  return false;
}

}  // namespace ravlet
