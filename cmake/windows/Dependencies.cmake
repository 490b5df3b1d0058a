# The libraries of the Windows cross build, from the prefix that cmake/windows/build-dependencies
# fills: oneTBB and GoogleTest through their own CMake packages, the header-only ones as targets
# of their headers.
if(NOT RAVLET_WINDOWS_PREFIX OR NOT EXISTS "${RAVLET_WINDOWS_PREFIX}/.complete")
  message(FATAL_ERROR "RAVLET_WINDOWS_PREFIX must name a prefix built by cmake/windows/build-dependencies")
endif()
set(_include "${RAVLET_WINDOWS_PREFIX}/include")
find_package(TBB REQUIRED CONFIG PATHS "${RAVLET_WINDOWS_PREFIX}/lib/cmake" NO_DEFAULT_PATH)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${_include}")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_include}")
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
target_include_directories(tomlplusplus::tomlplusplus SYSTEM INTERFACE "${_include}")
target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
# Asio is found by its header; on Windows it needs the socket libraries.
include_directories(SYSTEM "${_include}")
link_libraries(ws2_32 mswsock)
