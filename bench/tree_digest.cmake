# tree_digest against our tree-sitter, tree_digest_unpatched against the sources as npm fetched
# them (see cmake/TreeSitter.cmake); same_trees.py compares the two.
add_executable(tree_digest "${CMAKE_CURRENT_LIST_DIR}/tree_digest.c")
target_include_directories(tree_digest PRIVATE "${TS_RUNTIME_DIR}/src")
target_link_libraries(tree_digest PRIVATE tree_sitter_python)
set_target_properties(tree_digest PROPERTIES C_STANDARD 11)

add_executable(tree_digest_unpatched
  "${CMAKE_CURRENT_LIST_DIR}/tree_digest.c"
  "${TS_RUNTIME_UNPATCHED_DIR}/src/lib.c"
  "${TS_PYTHON_UNPATCHED_DIR}/src/parser.c"
  "${TS_PYTHON_UNPATCHED_DIR}/src/scanner.c")
target_include_directories(tree_digest_unpatched PRIVATE
  "${TS_RUNTIME_UNPATCHED_DIR}/src" "${TS_RUNTIME_UNPATCHED_DIR}/include" "${TS_PYTHON_UNPATCHED_DIR}/src")
target_compile_definitions(tree_digest_unpatched PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
set_target_properties(tree_digest_unpatched PROPERTIES C_STANDARD 11)
# The fetched sources are not ours to warn about.
set_source_files_properties(
  "${TS_RUNTIME_UNPATCHED_DIR}/src/lib.c" "${TS_PYTHON_UNPATCHED_DIR}/src/parser.c"
  "${TS_PYTHON_UNPATCHED_DIR}/src/scanner.c" TARGET_DIRECTORY tree_digest_unpatched PROPERTIES COMPILE_OPTIONS -w)
