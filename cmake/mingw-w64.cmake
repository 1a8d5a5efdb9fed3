# Cross build for x86_64 Windows with Debian's mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TESS_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESS_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESS_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TESS_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TESS_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Test programs run under wine in a prefix of the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
