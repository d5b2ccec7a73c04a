# Cross-builds for 64-bit Windows with Debian's mingw-w64 GCC (the POSIX-threads variant, which
# std::thread needs). Use with -DTOVRI_CORE_ONLY=ON: Qt for Windows is not part of this toolchain.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTOVRI_CORE_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOVRI_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOVRI_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOVRI_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TOVRI_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOVRI_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs carry the compiler's runtime, so that wine (or a Windows machine) needs no DLLs
# from the toolchain's folders.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Test programs run under wine when it is there.
find_program(TOVRI_WINE wine)
if(TOVRI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVRI_WINE})
endif()
