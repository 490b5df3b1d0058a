add_executable(crawl_bench "${CMAKE_CURRENT_LIST_DIR}/crawl_bench.cpp")
target_link_libraries(crawl_bench PRIVATE ravlet_crawl ravlet_config)
