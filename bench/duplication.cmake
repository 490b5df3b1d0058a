add_executable(duplication_bench "${CMAKE_CURRENT_LIST_DIR}/duplication_bench.cpp")
target_link_libraries(duplication_bench PRIVATE ravlet_duplication ravlet_crawl ravlet_config ravlet_parser fmt::fmt)
