add_executable(json_bench "${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp")
target_link_libraries(json_bench PRIVATE ravlet_pipeline ravlet_scan_context ravlet_metrics ravlet_reporter ravlet_platform fmt::fmt)
