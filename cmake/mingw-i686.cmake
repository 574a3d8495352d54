# Cross build for 32-bit Windows, the shipping target, with Debian's mingw-w64 compilers:
#   cmake -S . -B build/win32-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(VZ_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
