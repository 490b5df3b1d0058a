add_executable(facts_census "${CMAKE_CURRENT_LIST_DIR}/facts_census.cpp")
target_link_libraries(facts_census PRIVATE ravlet_crawl ravlet_config ravlet_parser)
