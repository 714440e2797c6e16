# The libraries of the containers, patches and checksums, each an imported target to link:
#
#   zidura::zlib     zlib (gzip, zip's deflate)
#   zidura::lzma     liblzma (xz, 7z's LZMA)
#   zidura::zstd     libzstd
#   zidura::flac     libFLAC (CHD's audio tracks)
#   zidura::archive  libarchive (zip, 7z, tar and their filters)
#   zidura::expat    expat (XML)
#   zidura::nettle   nettle (MD5, SHA-1 and the other hashes)
#
# All are required. They are found through pkg-config: on Linux the system's shared libraries
# (Debian's -dev packages), for Windows the static ones tools/build-mingw-deps.sh cross-builds
# into ZIDURA_MINGW_DEPS (and mingw's own zlib), linked with what their pkg-config files list for
# a static link and with the definitions that make their headers declare static functions
# rather than DLL imports.
include_guard(GLOBAL)

find_package(PkgConfig)
if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR "pkg-config not found (Debian: pkg-config)")
endif()

# zidura_dependency(<name> <pkg-config module> <Debian package> [DEFINITIONS <windows only>...]):
# the imported target zidura::<name>, or a configure error naming what to install.
function(zidura_dependency name module package)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "DEFINITIONS")
    if(TARGET zidura::${name})
        return()
    endif()
    set(found ZIDURA_DEP_${name})
    if(NOT WIN32)
        pkg_check_modules(${found} QUIET IMPORTED_TARGET GLOBAL ${module})
        if(NOT ${found}_FOUND)
            message(FATAL_ERROR "${module} not found (Debian: ${package})")
        endif()
        add_library(zidura::${name} ALIAS PkgConfig::${found})
        return()
    endif()

    pkg_check_modules(${found} QUIET ${module})
    if(NOT ${found}_FOUND)
        if(name STREQUAL "zlib")
            message(FATAL_ERROR "the mingw zlib not found (Debian: libz-mingw-w64-dev)")
        endif()
        message(FATAL_ERROR "${module} not found in ${ZIDURA_MINGW_DEPS}: run "
                            "tools/build-mingw-deps.sh")
    endif()
    # The static link: each library of the static list as the file itself, in the list's order
    # (a Windows system library, not among the folders, by its name).
    set(libraries "")
    foreach(library IN LISTS ${found}_STATIC_LIBRARIES)
        find_library(library_file NAMES lib${library}.a
                     HINTS ${${found}_STATIC_LIBRARY_DIRS} NO_CACHE)
        if(library_file)
            list(APPEND libraries "${library_file}")
        else()
            list(APPEND libraries "${library}")
        endif()
        unset(library_file)
    endforeach()
    set(definitions ${arg_DEFINITIONS})
    set(options "")
    foreach(flag IN LISTS ${found}_STATIC_CFLAGS_OTHER)
        if(flag MATCHES "^-D(.+)$")
            list(APPEND definitions "${CMAKE_MATCH_1}")
        else()
            list(APPEND options "${flag}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES definitions)
    add_library(zidura::${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(zidura::${name} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${${found}_STATIC_INCLUDE_DIRS}"
        INTERFACE_COMPILE_DEFINITIONS "${definitions}"
        INTERFACE_COMPILE_OPTIONS "${options}"
        INTERFACE_LINK_LIBRARIES "${libraries}"
        INTERFACE_LINK_OPTIONS "${${found}_STATIC_LDFLAGS_OTHER}")
endfunction()

zidura_dependency(zlib zlib zlib1g-dev)
zidura_dependency(lzma liblzma liblzma-dev DEFINITIONS LZMA_API_STATIC)
zidura_dependency(zstd libzstd libzstd-dev)
zidura_dependency(flac flac libflac-dev DEFINITIONS FLAC__NO_DLL)
zidura_dependency(archive libarchive libarchive-dev DEFINITIONS LIBARCHIVE_STATIC)
zidura_dependency(expat expat libexpat1-dev DEFINITIONS XML_STATIC)
zidura_dependency(nettle nettle nettle-dev)
