# The tree-sitter runtime and the Python grammar arrive as npm tarballs pinned by
# third_party/tree-sitter/package-lock.json (integrity hashes checked by `npm ci`).
# Nothing of them is committed; they are compiled here as static C libraries.

set(RAVLET_NPM_DIR "${CMAKE_BINARY_DIR}/_npm" CACHE PATH "Where the pinned npm sources are installed")
set(_lock_src "${PROJECT_SOURCE_DIR}/third_party/tree-sitter/package-lock.json")
set(_pkg_src "${PROJECT_SOURCE_DIR}/third_party/tree-sitter/package.json")
set(_stamp "${RAVLET_NPM_DIR}/.installed-lock")

file(READ "${_lock_src}" _lock_text)
set(_have_stamp "")
if(EXISTS "${_stamp}")
  file(READ "${_stamp}" _have_stamp)
endif()
if(NOT _have_stamp STREQUAL _lock_text)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  file(MAKE_DIRECTORY "${RAVLET_NPM_DIR}")
  configure_file("${_pkg_src}" "${RAVLET_NPM_DIR}/package.json" COPYONLY)
  configure_file("${_lock_src}" "${RAVLET_NPM_DIR}/package-lock.json" COPYONLY)
  message(STATUS "Fetching pinned tree-sitter sources with npm ci")
  execute_process(
    COMMAND "${NPM_EXECUTABLE}" ci --ignore-scripts --no-audit --no-fund --prefer-offline
    WORKING_DIRECTORY "${RAVLET_NPM_DIR}"
    RESULT_VARIABLE _npm_result)
  if(NOT _npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${_npm_result}); the tree-sitter sources could not be fetched")
  endif()
  file(WRITE "${_stamp}" "${_lock_text}")
endif()

set(TS_RUNTIME_DIR "${RAVLET_NPM_DIR}/node_modules/tree-sitter/vendor/tree-sitter/lib")
set(TS_PYTHON_DIR "${RAVLET_NPM_DIR}/node_modules/tree-sitter-python")
if(NOT EXISTS "${TS_RUNTIME_DIR}/src/lib.c" OR NOT EXISTS "${TS_PYTHON_DIR}/src/parser.c")
  message(FATAL_ERROR "tree-sitter sources missing under ${RAVLET_NPM_DIR}; remove ${_stamp} and configure again")
endif()

add_library(tree_sitter_runtime STATIC "${TS_RUNTIME_DIR}/src/lib.c")
target_include_directories(tree_sitter_runtime
  PRIVATE "${TS_RUNTIME_DIR}/src"
  # BEFORE, so that a distribution's older tree-sitter headers never win.
  BEFORE PUBLIC "${TS_RUNTIME_DIR}/include")
target_compile_definitions(tree_sitter_runtime PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
set_target_properties(tree_sitter_runtime PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_compile_options(tree_sitter_runtime PRIVATE -w)

add_library(tree_sitter_python STATIC "${TS_PYTHON_DIR}/src/parser.c" "${TS_PYTHON_DIR}/src/scanner.c")
target_include_directories(tree_sitter_python PRIVATE "${TS_PYTHON_DIR}/src")
# The external scanner's arrays come from the runtime's allocator, so they are counted with the
# parse that grows them and served from its reserve when the system refuses.
target_compile_definitions(tree_sitter_python PRIVATE TREE_SITTER_REUSE_ALLOCATOR)
set_target_properties(tree_sitter_python PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_compile_options(tree_sitter_python PRIVATE -w)
target_link_libraries(tree_sitter_python PUBLIC tree_sitter_runtime)

# Licence notices of what we compile in travel with the build output.
foreach(_notice
    "${RAVLET_NPM_DIR}/node_modules/tree-sitter/LICENSE=LICENSE.tree-sitter"
    "${TS_PYTHON_DIR}/LICENSE=LICENSE.tree-sitter-python"
    "${TS_RUNTIME_DIR}/src/unicode/LICENSE=LICENSE.tree-sitter-unicode")
  string(REPLACE "=" ";" _pair "${_notice}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  if(EXISTS "${_from}")
    configure_file("${_from}" "${CMAKE_BINARY_DIR}/licenses/${_to}" COPYONLY)
  endif()
endforeach()
