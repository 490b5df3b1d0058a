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
  // The modules' files as steps below their folders, so that a name is looked up below a folder
  // one short component at a time, however deep the folder lies.
  FolderTree tree;
  std::unordered_map<FolderTree::Folder, NodeIndex> module_at;
  for (const auto& [path, node] : path_to_node) module_at.emplace(tree.add_folder(path), node);
  std::unordered_map<FolderTree::Folder, std::size_t> folder_index;
  std::vector<FolderTree::Folder> folder_ids;
  for (std::size_t index = 0; index < folders.size(); ++index) {
    folder_ids.push_back(tree.add_folder(folders[index]));
    folder_index.emplace(folder_ids.back(), index);
  }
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
