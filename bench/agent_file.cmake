add_executable(agent_file_bench "${CMAKE_CURRENT_LIST_DIR}/agent_file_bench.cpp")
target_link_libraries(agent_file_bench PRIVATE ravlet_util ravlet_platform fmt::fmt nlohmann_json::nlohmann_json)
