/*
 * Builds the extra importer edges that computed imports create, every one of them marked dynamic.
 * Each computed-import pattern of a file becomes one or two glob texts, depending on whether it
 * starts with ".", contains "/", or is a dotted module name. Those texts are compiled with "*"
 * crossing "/" and matched against every known module path, with both sides brought to forward
 * slashes first. Each matching module, and every package above it, gains the importing file as a
 * dynamic importer. Files that recorded resolved computed imports also have their graph imports,
 * other than type-only ones, copied in as dynamic edges.
 */
#include "kestrove/selector_dynamic.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "kestrove/package_importers.h"
#include "platform/paths.h"
#include "util/path_components.h"
#include "util/path_order.h"
#include "util/utf8_text.h"

namespace ravlet {
namespace {

// Resolves "." and ".." without touching the file system.
std::string normalize_lexically(std::string_view text) {
  // A root piece stays in `kept`, so a later ".." stops there instead of popping it.
  std::vector<std::string_view> kept;
  bool absolute = false;
  for (std::string_view piece : path_components(text)) {
    // A piece that starts with a separator is the root, and from then on the path counts as
    // absolute.
    const bool root = is_path_separator(piece.front());
    absolute |= root;
    if (piece == ".") continue;
    if (piece == "..") {
      // Worked cases: "a/b/../c" gives "a/c". "../x" keeps its ".." because there is nothing to
      // pop. "/../x" gives "/x" because an absolute path has nothing above its root.
      if (!kept.empty() && kept.back() != ".." && !is_path_separator(kept.back().front())) {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(piece);
      }
      continue;
    }
    kept.push_back(piece);
  }
  return join_path_components(kept);
}

}  // namespace

// Invalid UTF-8 is decoded lossily rather than failing, and backslashes become "/", so globs
// written with "/" match the same on every platform.
std::string normalize_separators(std::string_view path) { return with_forward_slashes(decode_utf8_lossy(path)); }

std::optional<Glob> compile_import_globs(std::string_view text) {
  Expected<Glob> glob = Glob::parse(text, GlobOptions{.literal_separator = false});
  if (!glob) return std::nullopt;
  return std::move(*glob);
}

std::vector<std::string> dynamic_import_glob_texts(std::string_view importing_path, std::string_view pattern,
                                                   std::string_view root) {
  if (pattern.starts_with('.')) {
    std::optional<std::string_view> parent = parent_path(importing_path);
    const std::string directory(parent ? *parent : root);
    return {normalize_lexically(normalize_separators(platform::join_path(directory, pattern)))};
  }
  if (pattern.find('/') != std::string_view::npos) {
    std::string_view relative = pattern;
    while (relative.starts_with('/')) relative.remove_prefix(1);
    return {normalize_separators(platform::join_path(root, relative))};
  }
  std::string dotted(pattern);
  std::replace(dotted.begin(), dotted.end(), '.', '/');
  const std::string base = fmt::format("{}/**/{}", normalize_separators(root), dotted);
  return {base + ".py", base + "/__init__.py"};
}

std::vector<NodeIndex> match_candidate_modules(const PathToNode& path_to_node, const std::vector<Glob>& matchers) {
  std::vector<NodeIndex> candidates;
  // No matcher means no candidate, so the scan of every path is skipped.
  if (matchers.empty()) return candidates;
  // Candidates come out in the map's iteration order, each path normalized the same way as the
  // glob texts.
  for (const auto& [path, node] : path_to_node) {
    const std::string text = normalize_separators(path);
    if (std::any_of(matchers.begin(), matchers.end(), [&](const Glob& glob) { return glob.matches(text); })) {
      candidates.push_back(node);
    }
  }
  return candidates;
}

std::vector<NodeIndex> resolve_dynamic_import_pattern(std::string_view importing_path, std::string_view pattern,
                                                      const PathToNode& path_to_node, std::string_view root) {
  std::vector<Glob> matchers;
  for (const std::string& text : dynamic_import_glob_texts(importing_path, pattern, root)) {
    // A text that fails to parse is dropped silently; if none compiles, the pattern resolves to
    // nothing.
    if (std::optional<Glob> glob = compile_import_globs(text)) matchers.push_back(std::move(*glob));
  }
  return match_candidate_modules(path_to_node, matchers);
}

ReverseDependencyMap build_reverse_dependency_map(const ModuleGraph& graph, const DynamicImportsByPath& records,
                                                  const PathToNode& path_to_node, std::string_view root,
                                                  PackagesAbove& packages_above) {
  ReverseDependencyMap reverse;
  // Importing a module runs the packages above it first.
  auto add_importer = [&](NodeIndex imported, NodeIndex importer) {
    // Duplicate edges are not filtered, so the same importer can appear more than once under one
    // node.
    reverse[imported].push_back(ReverseEdge{importer, true});
    for (NodeIndex package : packages_above.of(imported)) reverse[package].push_back(ReverseEdge{importer, true});
  };
  std::set<std::string, PathOrder> exact_importers;
  for (const auto& [path, record] : records) {
    // Only files whose record holds resolved imports have their graph edges copied.
    if (!record.imports.empty()) exact_importers.insert(path);
  }
  if (!exact_importers.empty()) {
    for (const ImportEdge& edge : graph.edges()) {
      if (edge.record.type_only) continue;
      const ModuleNode& importer = graph.node(edge.source);
      // External importers and files outside that set add nothing here.
      if (importer.external || !exact_importers.contains(importer.path)) continue;
      add_importer(edge.target, edge.source);
    }
  }
  // With no known paths, no pattern can resolve to a node.
  if (path_to_node.empty()) return reverse;
  for (const auto& [path, record] : records) {
    auto importer = path_to_node.find(path);
    // A file with no node cannot stand as an importer, so its patterns are skipped.
    if (importer == path_to_node.end()) continue;
    for (const std::string& pattern : record.patterns) {
      for (NodeIndex candidate : resolve_dynamic_import_pattern(path, pattern, path_to_node, root)) {
        add_importer(candidate, importer->second);
      }
    }
  }
  return reverse;
}

}  // namespace ravlet
