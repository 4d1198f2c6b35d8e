# Cross-building for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# POSIX thread model, which std::thread needs). Use with -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64.cmake;
# scripts/build-windows.sh builds the core, the command line and the core tests with it.
# Libraries built for Windows (GoogleTest) are looked for under SORIVANTA_WINDOWS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SORIVANTA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SORIVANTA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SORIVANTA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SORIVANTA_MINGW_TRIPLE}-windres)

set(SORIVANTA_WINDOWS_PREFIX "" CACHE PATH "Prefix of libraries built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/${SORIVANTA_MINGW_TRIPLE} ${SORIVANTA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs and tests run under wine; its own libraries of the compiler are linked in, so an
# .exe needs no MinGW DLL beside it.
find_program(SORIVANTA_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(SORIVANTA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SORIVANTA_WINE})
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
