add_executable(parse_steps "${CMAKE_CURRENT_LIST_DIR}/parse_steps.cpp")
target_link_libraries(parse_steps PRIVATE tree_sitter_python)
