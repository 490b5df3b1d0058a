# The tree-sitter runtime and the Python grammar arrive as npm tarballs pinned by
# third_party/tree-sitter/package-lock.json (integrity hashes checked by `npm ci`).
# Nothing of them is committed; they are compiled here as static C libraries, with our patches.

set(RAVLET_NPM_DIR "${CMAKE_BINARY_DIR}/_npm" CACHE PATH "Where the pinned npm sources are installed")
set(_lock_src "${PROJECT_SOURCE_DIR}/third_party/tree-sitter/package-lock.json")
set(_pkg_src "${PROJECT_SOURCE_DIR}/third_party/tree-sitter/package.json")
set(_stamp "${RAVLET_NPM_DIR}/.installed-lock")

# Sets `result` to whether the file `stamp` holds exactly `text`: what was made from that text is
# still current.
function(_ravlet_stamp_holds stamp text result)
  set(_held "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" _held)
  endif()
  if("${_held}" STREQUAL "${text}")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

file(READ "${_lock_src}" _lock_text)
_ravlet_stamp_holds("${_stamp}" "${_lock_text}" _installed)
if(NOT _installed)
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

set(_npm_runtime_dir "${RAVLET_NPM_DIR}/node_modules/tree-sitter/vendor/tree-sitter/lib")
set(_npm_python_dir "${RAVLET_NPM_DIR}/node_modules/tree-sitter-python")
if(NOT EXISTS "${_npm_runtime_dir}/src/lib.c" OR NOT EXISTS "${_npm_python_dir}/src/parser.c")
  message(FATAL_ERROR "tree-sitter sources missing under ${RAVLET_NPM_DIR}; remove ${_stamp} and configure again")
endif()

# Our changes to the pinned sources (third_party/tree-sitter/patches) are applied to copies in the
# build tree, made again whenever the lock file or a patch changes; the npm install stays as
# fetched. The Python grammar's scanner remembers where its look-aheads over blank, comment and
# continuation lines went, which needs the runtime to tell and move the lexer's position; the
# runtime counts the characters its lexer steps over and the children of the nodes it builds, which
# bound a parse's work. The scanner takes its own state from the runtime's allocator, so that a
# parse left where it stood gives it back with the rest of the parse's memory.
set(_patch_dir "${PROJECT_SOURCE_DIR}/third_party/tree-sitter/patches")
set(_patches "${_patch_dir}/tree-sitter.patch" "${_patch_dir}/tree-sitter-python.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_lock_src}" ${_patches})
set(_patched_dir "${CMAKE_BINARY_DIR}/_tree_sitter_patched")
set(_patched_stamp "${_patched_dir}/.patched")
set(_patched_key "${_lock_text}")
foreach(_patch IN LISTS _patches)
  file(SHA256 "${_patch}" _patch_hash)
  string(APPEND _patched_key "\n${_patch_hash}")
endforeach()
_ravlet_stamp_holds("${_patched_stamp}" "${_patched_key}" _patched)
if(NOT _patched)
  find_program(PATCH_EXECUTABLE patch REQUIRED)
  file(REMOVE_RECURSE "${_patched_dir}")
  file(MAKE_DIRECTORY "${_patched_dir}/tree-sitter" "${_patched_dir}/tree-sitter-python")
  file(COPY "${_npm_runtime_dir}" DESTINATION "${_patched_dir}/tree-sitter")
  file(COPY "${_npm_python_dir}/src" DESTINATION "${_patched_dir}/tree-sitter-python")
  foreach(_patch IN LISTS _patches)
    execute_process(
      COMMAND "${PATCH_EXECUTABLE}" -p1 --batch --forward --silent --no-backup-if-mismatch -d "${_patched_dir}" -i "${_patch}"
      RESULT_VARIABLE _patch_result)
    if(NOT _patch_result EQUAL 0)
      message(FATAL_ERROR "${_patch} does not apply to the pinned tree-sitter sources (${_patch_result})")
    endif()
  endforeach()
  file(WRITE "${_patched_stamp}" "${_patched_key}")
endif()

set(TS_RUNTIME_DIR "${_patched_dir}/tree-sitter/lib")
set(TS_PYTHON_DIR "${_patched_dir}/tree-sitter-python")
# The sources as fetched, for bench/tree_digest.cmake to tell whether the patches change any tree.
set(TS_RUNTIME_UNPATCHED_DIR "${_npm_runtime_dir}")
set(TS_PYTHON_UNPATCHED_DIR "${_npm_python_dir}")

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
# The external scanner's state and arrays come from the runtime's allocator, so they are counted
# with the parse that grows them and live in its region.
target_compile_definitions(tree_sitter_python PRIVATE TREE_SITTER_REUSE_ALLOCATOR)
set_target_properties(tree_sitter_python PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
target_compile_options(tree_sitter_python PRIVATE -w)
target_link_libraries(tree_sitter_python PUBLIC tree_sitter_runtime)

# Licence notices of what we compile in travel with the build output.
foreach(_notice
    "${RAVLET_NPM_DIR}/node_modules/tree-sitter/LICENSE=LICENSE.tree-sitter"
    "${_npm_python_dir}/LICENSE=LICENSE.tree-sitter-python"
    "${_npm_runtime_dir}/src/unicode/LICENSE=LICENSE.tree-sitter-unicode")
  string(REPLACE "=" ";" _pair "${_notice}")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  if(EXISTS "${_from}")
    configure_file("${_from}" "${CMAKE_BINARY_DIR}/licenses/${_to}" COPYONLY)
  endif()
endforeach()
