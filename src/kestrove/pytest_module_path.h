#pragma once
// The folders pytest puts on the module path while it runs a project's tests, and the modules an
// import may load through them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrove/package_importers.h"
#include "kestrove/selector_dynamic.h"
#include "spine/graph/module_graph.h"
#include "spine/parser/source_file.h"

namespace ravlet {

class PathProbes;

// The folders on pytest's module path during a run of the project below `root`: those of
// `pythonpath` that lie below it, and the import folders (PytestImportFolders) of each
// conftest.py among the graph's modules and of each of `pytest_tests`. Which of them are there
// when a module is imported depends on which tests run and in what order, so each counts for
// every import. Sorted, each once.
std::vector<std::string> pytest_module_path(const ModuleGraph& graph, const std::vector<NodeIndex>& pytest_tests,
                                            std::span<const std::string> pythonpath, std::string_view root,
                                            PathProbes& probes);

// Module -> the modules whose imports may load it through one of `folders` (each a folder as the
// graph's paths spell it): an absolute import of `a.b`, or `from a import b`, in any module of the
// run loads `<folder>/a/__init__.py` and `<folder>/a/b.py` (or `<folder>/a/b/__init__.py`) where
// they are, whatever the graph resolved it to, since a folder put first on the path shadows what
// would load otherwise. `files` are the graph's files.
ImplicitImporters pytest_path_importers(const ModuleGraph& graph, std::span<const SourceFile> files,
                                        const PathToNode& path_to_node, std::span<const std::string> folders);

// A text that changes the module path itself: `sys.path` added to, taken from or assigned,
// `site.addsitedir` called, or `path` imported from `sys`; with `top_level_only`, by what runs as
// the module is imported, before any test (its module-level statements and the blocks of those,
// not the bodies of its functions and classes), as a test module's run when pytest imports it.
// What the imports after such a change load cannot be told.
bool changes_module_path(std::string_view text, bool top_level_only);

}  // namespace ravlet
