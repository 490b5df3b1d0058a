# Cross-compiles for x86-64 Windows with Debian's mingw-w64 compilers (the posix thread model,
# which std::thread, std::mutex and oneTBB need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")
# Libraries and headers come from the cross prefix only, never from the build machine's folders.
set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${RAVLET_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RAVLET_WINDOWS_PREFIX)
# One self-contained executable: no C++ runtime, thread or compiler DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs run under wine on the build machine.
find_program(RAVLET_WINE_EXECUTABLE NAMES wine64 wine)
if(RAVLET_WINE_EXECUTABLE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RAVLET_WINE_EXECUTABLE})
endif()
