add_executable(dead_code_bench "${CMAKE_CURRENT_LIST_DIR}/dead_code_bench.cpp")
target_link_libraries(dead_code_bench PRIVATE ravlet_dead_code ravlet_crawl ravlet_config ravlet_graph ravlet_parser fmt::fmt)
