# Cross build of a 64-bit Windows console program with mingw-w64 (Debian: g++-mingw-w64-x86-64),
# with its POSIX thread model, the one in which std::thread works (the output workers use it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZIDURA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZIDURA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZIDURA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZIDURA_MINGW_PREFIX}-windres)

# The static libraries cross-built by tools/build-mingw-deps.sh (libcdio, libiso9660,
# libdeflate, libpng, and the container and checksum libraries of cmake/dependencies.cmake), by
# default in the folder that script builds into.
if(DEFINED ENV{ZIDURA_MINGW_DEPS})
    set(ZIDURA_MINGW_DEPS_DEFAULT "$ENV{ZIDURA_MINGW_DEPS}")
else()
    set(ZIDURA_MINGW_DEPS_DEFAULT "$ENV{HOME}/.cache/zidura/mingw-deps")
endif()
set(ZIDURA_MINGW_DEPS "${ZIDURA_MINGW_DEPS_DEFAULT}" CACHE PATH
    "Install prefix of the libraries cross-built for Windows")
# The checks' test projects read this file again, in the same process and its environment.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIDURA_MINGW_DEPS)

# Libraries and headers come from that folder and the mingw tree only, never from the build
# machine.
set(CMAKE_FIND_ROOT_PATH ${ZIDURA_MINGW_DEPS} /usr/${ZIDURA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${ZIDURA_MINGW_DEPS}/lib/pkgconfig:/usr/${ZIDURA_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The C and C++ runtimes are linked in, so the .exe needs no mingw DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
