# Cross build for 64-bit Windows with Debian's mingw-w64, win32 thread model: the programs carry
# no POSIX threads layer (threads, locks and condition variables go through platform/threads.h).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SFX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SFX_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${SFX_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${SFX_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${SFX_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${SFX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under Wine with a prefix private to the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
