# The official MCP client SDK for the client test of `mcp serve`, pinned by
# third_party/mcp-sdk/package-lock.json (integrity hashes checked by `npm ci`). Never committed;
# installed into the build folder (or the folder RAVLET_MCP_SDK_DIR names, which build trees may
# share), and only where the tests are configured. Without Node the test is not registered.

find_program(RAVLET_NODE_EXECUTABLE NAMES node nodejs)
find_program(RAVLET_NPM_EXECUTABLE npm)
set(RAVLET_MCP_SDK_DIR "${CMAKE_BINARY_DIR}/_npm_mcp_sdk" CACHE PATH "Where the pinned MCP client SDK is installed")
set(RAVLET_MCP_SDK_READY OFF)
if(RAVLET_NODE_EXECUTABLE AND RAVLET_NPM_EXECUTABLE)
  set(_lock_src "${PROJECT_SOURCE_DIR}/third_party/mcp-sdk/package-lock.json")
  set(_stamp "${RAVLET_MCP_SDK_DIR}/.installed-lock")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_lock_src}")
  file(READ "${_lock_src}" _lock_text)
  set(_have_stamp "")
  if(EXISTS "${_stamp}")
    file(READ "${_stamp}" _have_stamp)
  endif()
  if(NOT _have_stamp STREQUAL _lock_text)
    file(MAKE_DIRECTORY "${RAVLET_MCP_SDK_DIR}")
    configure_file("${PROJECT_SOURCE_DIR}/third_party/mcp-sdk/package.json" "${RAVLET_MCP_SDK_DIR}/package.json" COPYONLY)
    configure_file("${_lock_src}" "${RAVLET_MCP_SDK_DIR}/package-lock.json" COPYONLY)
    message(STATUS "Fetching the pinned MCP client SDK with npm ci")
    execute_process(
      COMMAND "${RAVLET_NPM_EXECUTABLE}" ci --ignore-scripts --no-audit --no-fund --prefer-offline
      WORKING_DIRECTORY "${RAVLET_MCP_SDK_DIR}"
      RESULT_VARIABLE _npm_result)
    if(NOT _npm_result EQUAL 0)
      message(FATAL_ERROR "npm ci failed (${_npm_result}); the MCP client SDK could not be fetched")
    endif()
    file(WRITE "${_stamp}" "${_lock_text}")
  endif()
  set(RAVLET_MCP_SDK_READY ON)
else()
  message(WARNING "node or npm not found: the MCP client test is not registered")
endif()
