add_executable(tree_bytes "${CMAKE_CURRENT_LIST_DIR}/tree_bytes.cpp")
target_link_libraries(tree_bytes PRIVATE tree_sitter_python)
