# Cross build for 64-bit Windows with Debian's MinGW-w64. The posix thread model: the
# win32 one has no std::thread, std::mutex or std::condition_variable. Linked statically,
# so that each .exe runs on a bare Windows with no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARROWIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARROWIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARROWIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARROWIN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARROWIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# A release .exe carries no symbol table, as a Windows program ships.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Tests of the .exe files run under Wine, in the prefix that WINEPREFIX names.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
