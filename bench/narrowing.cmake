add_executable(narrowing_bench "${CMAKE_CURRENT_LIST_DIR}/narrowing_bench.cpp")
target_link_libraries(narrowing_bench PRIVATE ravlet_pipeline ravlet_scan_context ravlet_reporter ravlet_diff ravlet_platform fmt::fmt)
