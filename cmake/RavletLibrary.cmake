# ravlet_library(<name> [PUBLIC_DEPS <targets>...] [DEPS <targets>...])
# One static library per source folder: every .cpp directly in the calling folder.
# Headers are included by their path under src/ ("config/config.h").
# PUBLIC_DEPS: what the library's headers include; DEPS: what only its .cpp files use.
function(ravlet_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${name} STATIC ${_sources})
  # Several sources per translation unit: the standard library, fmt and our own headers are
  # parsed and their templates instantiated once per batch instead of once per file.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${RAVLET_UNITY_BUILD})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

# Paths of the build machine as the tests see them: under wine its root is the drive Z:.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(RAVLET_HOST_ROOT "Z:")
else()
  set(RAVLET_HOST_ROOT "")
endif()

# ravlet_unit_test(<name> DEPS <targets>...)
# One GoogleTest binary per test folder: every .cpp directly in the calling folder.
function(ravlet_unit_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${_sources})
  # One translation unit per test binary: GoogleTest's matchers and printers, instantiated in
  # every test file, cost more than the tests themselves.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${RAVLET_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 0)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${RAVLET_TEST_COMPILE_OPTIONS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/unit")
  target_compile_definitions(${name} PRIVATE RAVLET_SOURCE_DIR="${RAVLET_HOST_ROOT}${PROJECT_SOURCE_DIR}"
    RAVLET_TEST_CHILD="${RAVLET_HOST_ROOT}$<TARGET_FILE:ravlet_test_child>")
  add_dependencies(${name} ravlet_test_child)
  add_dependencies(ravlet_unit_tests ${name})
  target_precompile_headers(${name} REUSE_FROM ravlet_test_pch)
  if(RAVLET_UNIT_TEST_PER_CASE)
    gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 900)
  endif()
endfunction()
