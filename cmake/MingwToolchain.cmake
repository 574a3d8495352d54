# Shared part of the mingw-w64 toolchains: the including file sets VZ_MINGW_TRIPLET.
# The program ships alone, so the compiler's runtime (libgcc, libstdc++, winpthreads) is
# linked in statically. The posix-threads flavour of the compilers is the one whose C++
# library has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(CMAKE_C_COMPILER ${VZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VZ_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and test discovery run the programs under Wine, through a script that keeps Wine's
# helper processes off the test's output.
find_program(VZ_WINE wine)
if(VZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh)
endif()
