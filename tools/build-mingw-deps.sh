#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links in statically (libcdio with libiso9660,
# libdeflate, and libpng against the mingw zlib of Debian's libz-mingw-w64-dev; for the
# containers and checksums liblzma, libzstd, libFLAC, expat, nettle without its public-key half,
# and libarchive over that zlib, liblzma, libzstd and libbz2) with mingw-w64, from Debian's
# source packages, into a cache folder outside the clone:
#
#   build-mingw-deps.sh        prints the folder (the install prefix) on its last line
#
# The folder is $ZIDURA_MINGW_DEPS, by default $HOME/.cache/zidura/mingw-deps. It is built once
# and built again only when it or one of its libraries is missing, or when the source package
# versions Debian offers (or this recipe) have changed: its stamp file lists what it was built
# from.
#
# The sources come from `apt-get source`, which needs a deb-src entry for the suites the
# machine's deb entries name; when there is none, one is written to /etc/apt/sources.list.d/.
set -euo pipefail

target=x86_64-w64-mingw32
cc=$target-gcc-posix
prefix=${ZIDURA_MINGW_DEPS:-$HOME/.cache/zidura/mingw-deps}
jobs=${ZIDURA_MINGW_DEPS_JOBS:-8}
# Raised whenever the way a library is configured or installed changes.
recipe=4
packages=(libcdio libdeflate libpng1.6 bzip2 xz-utils libzstd flac expat nettle libarchive)

log() { echo "mingw deps: $*" >&2; }
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The versions of a source package the apt lists know, newest first.
source_versions() {
    local v i sorted=()
    while read -r v; do
        # An insertion sort by dpkg's order: a package has a handful of versions at most.
        i=${#sorted[@]}
        sorted+=("$v")
        while [ "$i" -gt 0 ] && dpkg --compare-versions "${sorted[i - 1]}" lt "$v"; do
            sorted[i]=${sorted[i - 1]}
            i=$((i - 1))
        done
        sorted[i]=$v
    done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
    [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# A deb-src entry beside every Debian deb entry, for the same suites, when there is none.
ensure_deb_src() {
    local sources=/etc/apt/sources.list.d/zidura-deb-src.sources
    local list=/etc/apt/sources.list.d/zidura-deb-src.list
    if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi
    log "adding deb-src entries beside the deb entries"
    # deb822 files: each Debian stanza of type deb, as deb-src.
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] && [ "$f" != "$sources" ] || continue
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /debian/ {
                 sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
    done | as_root tee "$sources" >/dev/null
    # One-line entries.
    if [ -e /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list |
            as_root tee "$list" >/dev/null
    fi
}

versions() {
    local p v
    for p in "${packages[@]}"; do
        v=$(source_versions "$p" | head -1)
        [ -n "$v" ] || return 1
        echo "$p $v"
    done
}

wanted=$(versions || true)
if [ -z "$wanted" ]; then
    ensure_deb_src
    as_root apt-get update -qq
    wanted=$(versions) || { log "Debian offers no source of ${packages[*]}"; exit 1; }
fi
stamp_text=$(printf 'recipe %s\n%s\n' "$recipe" "$wanted")
# The stamp: the recipe and the newest versions offered, then the versions built (the newest
# the archive still serves).
installed() {
    local f
    for f in lib/libcdio.a lib/libiso9660.a lib/libdeflate.a lib/libpng16.a \
        lib/pkgconfig/libcdio.pc lib/pkgconfig/libiso9660.pc lib/pkgconfig/libdeflate.pc \
        lib/pkgconfig/libpng.pc include/png.h lib/libbz2.a include/bzlib.h \
        lib/liblzma.a lib/pkgconfig/liblzma.pc lib/libzstd.a lib/pkgconfig/libzstd.pc \
        lib/libFLAC.a lib/pkgconfig/flac.pc lib/libexpat.a lib/pkgconfig/expat.pc \
        lib/libnettle.a lib/pkgconfig/nettle.pc lib/libarchive.a lib/pkgconfig/libarchive.pc \
        stamp; do
        [ -f "$prefix/$f" ] || return 1
    done
}
if installed && [ "$(grep -v '^built ' "$prefix/stamp")" = "$stamp_text" ]; then
    log "up to date in $prefix"
    echo "$prefix"
    exit 0
fi

log "building into $prefix: $(echo "$wanted" | tr '\n' ' ')"
command -v m4 >/dev/null || { log "m4 is missing (Debian: m4), which nettle's build runs"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zidura-mingw-deps.XXXXXX")
new=$prefix.new.$$
# The half-built folder goes with the sources when a build fails.
trap 'rm -rf "$work" "$new"' EXIT
rm -rf "$new"
mkdir -p "$new" "$work/src"

# fetch_version <package> <version>: unpacks that source into $work/src and prints its folder.
# Where the archive no longer holds a package's Debian part, the upstream tarball, checked
# against the .dsc's checksum, is used as it is.
fetch_version() {
    local package=$1 version=$2 upstream=${2#*:}
    upstream=${upstream%-*}
    local here=$work/src/$package-$version
    mkdir -p "$here"
    (cd "$here" && apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1) || true
    local dsc dir=$here/$package-$upstream
    dsc=$(ls "$here"/*.dsc 2>/dev/null | head -1 || true)
    [ -n "$dsc" ] || return 1
    if (cd "$here" && dpkg-source -x "$dsc" "$dir" >/dev/null 2>&1); then
        echo "$dir"
        return
    fi
    local orig sum
    orig=$(ls "$here/${package}_${upstream}".orig.tar.* 2>/dev/null | head -1 || true)
    [ -n "$orig" ] || return 1
    sum=$(sha256sum "$orig" | cut -d' ' -f1)
    sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" | grep -q " $sum [0-9]* $(basename "$orig")\$" ||
        return 1
    log "$package $version: its Debian part is missing from the archive; building the upstream" \
        "tarball its .dsc names"
    rm -rf "$dir"
    mkdir -p "$dir"
    tar -xf "$orig" -C "$dir" --strip-components=1
    echo "$dir"
}

# fetch <package>: the newest version of it that the archive still serves, noted in $work/built.
fetch() {
    local version dir
    while read -r version; do
        if dir=$(fetch_version "$1" "$version"); then
            echo "built $1 $version" >>"$work/built"
            echo "$dir"
            return
        fi
        log "$1 $version cannot be fetched"
    done < <(source_versions "$1")
    log "no source of $1 can be fetched"
    return 1
}

export PKG_CONFIG_LIBDIR=$new/lib/pkgconfig
export PKG_CONFIG_PATH=

# libcdio and libiso9660: the libraries and headers only, no programs, no CDDB or C++ bindings.
dir=$(fetch libcdio)
(
    cd "$dir"
    ./configure -q --host=$target --prefix="$new" --disable-shared --enable-static \
        --disable-cxx --disable-cpp-progs --disable-example-progs --disable-cddb \
        --disable-vcd-info --without-cd-drive --without-cd-info --without-cdda-player \
        --without-cd-read --without-iso-info --without-iso-read --without-libiconv-prefix \
        CC=$cc >"$work/libcdio.log" 2>&1
    make -s -C include >>"$work/libcdio.log" 2>&1
    make -s -C lib -j"$jobs" >>"$work/libcdio.log" 2>&1
    make -s -C include install >>"$work/libcdio.log" 2>&1
    make -s -C lib install >>"$work/libcdio.log" 2>&1
    make -s install-pkgconfigDATA >>"$work/libcdio.log" 2>&1
) || { tail -30 "$work/libcdio.log" >&2; exit 1; }

# libdeflate: the static library and its pkg-config file.
dir=$(fetch libdeflate)
(
    cd "$dir"
    make -s -j"$jobs" CC=$cc AR=$target-ar DISABLE_SHARED=1 libdeflatestatic.lib
    install -d "$new/lib/pkgconfig" "$new/include"
    install -m644 libdeflatestatic.lib "$new/lib/libdeflate.a"
    install -m644 libdeflate.h "$new/include"
    sed -e "s|@PREFIX@|$new|" -e "s|@LIBDIR@|$new/lib|" -e "s|@INCDIR@|$new/include|" \
        -e "s|@VERSION@|$(sed -n 's/#define LIBDEFLATE_VERSION_STRING.*"\(.*\)"/\1/p' libdeflate.h)|" \
        libdeflate.pc.in >"$new/lib/pkgconfig/libdeflate.pc"
) >"$work/libdeflate.log" 2>&1 || { tail -30 "$work/libdeflate.log" >&2; exit 1; }

# libpng: the static library, its headers and pkg-config files, none of its programs; its zlib
# is mingw's own (Debian: libz-mingw-w64-dev), whose zlib.pc the pkg-config file requires.
zlib=/usr/$target
[ -f "$zlib/lib/libz.a" ] && [ -f "$zlib/include/zlib.h" ] ||
    { log "mingw zlib is missing: install libz-mingw-w64-dev"; exit 1; }
dir=$(fetch libpng1.6)
(
    cd "$dir"
    ./configure -q --host=$target --prefix="$new" --disable-shared --enable-static \
        CC=$cc CPPFLAGS="-I$zlib/include" LDFLAGS="-L$zlib/lib" >"$work/libpng.log" 2>&1
    make -s -j"$jobs" libpng16.la >>"$work/libpng.log" 2>&1
    make -s install-libLTLIBRARIES install-pkgincludeHEADERS install-nodist_pkgincludeHEADERS \
        install-pkgconfigDATA install-header-links install-library-links install-libpng-pc \
        >>"$work/libpng.log" 2>&1
) || { tail -30 "$work/libpng.log" >&2; exit 1; }

# The libraries below configured with CMake: cross-compiled with the same compiler, finding
# headers and libraries in the new prefix and the mingw tree only.
cmake_cross=(
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=x86_64 -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$target-g++-posix
    -DCMAKE_RC_COMPILER=$target-windres
    "-DCMAKE_FIND_ROOT_PATH=$new;/usr/$target" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_INSTALL_PREFIX="$new"
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF
)

# libbz2, for libarchive's bzip2: the static library and its header. On Windows its header
# declares the functions only with BZ_EXPORT defined (else pointers, filled from a DLL), which
# the library and its users both define.
dir=$(fetch bzip2)
(
    cd "$dir"
    make -s -j"$jobs" CC=$cc AR=$target-ar RANLIB=$target-ranlib \
        CFLAGS="-O2 -D_FILE_OFFSET_BITS=64 -DBZ_EXPORT" libbz2.a &&
    install -d "$new/lib" "$new/include" &&
    install -m644 libbz2.a "$new/lib" &&
    install -m644 bzlib.h "$new/include"
) >"$work/bzip2.log" 2>&1 || { tail -30 "$work/bzip2.log" >&2; exit 1; }

# liblzma (xz-utils): the library, its headers and pkg-config file; none of the programs,
# scripts, translations or documents.
dir=$(fetch xz-utils)
(
    cd "$dir"
    ./configure -q --host=$target --prefix="$new" --disable-shared --enable-static \
        --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
        --disable-scripts --disable-doc --disable-nls CC=$cc >"$work/xz.log" 2>&1 &&
    make -s -C src/liblzma -j"$jobs" >>"$work/xz.log" 2>&1 &&
    make -s -C src/liblzma install >>"$work/xz.log" 2>&1
) || { tail -30 "$work/xz.log" >&2; exit 1; }

# libzstd: the static library (single-threaded, as zstd builds it by default), its headers and
# pkg-config file, through its own makefile.
dir=$(fetch libzstd)
(
    cd "$dir/lib"
    make -s -j"$jobs" CC=$cc AR=$target-ar libzstd.a &&
    make -s PREFIX="$new" LIBDIR="$new/lib" install-static install-includes install-pc
) >"$work/libzstd.log" 2>&1 || { tail -30 "$work/libzstd.log" >&2; exit 1; }

# libFLAC: the C library, its headers and pkg-config file; no Ogg, C++ library, programs,
# examples, tests or documents, and no stack protector or fortified calls (mingw would need
# libssp for them).
dir=$(fetch flac)
(
    cmake -S "$dir" -B "$work/flac-build" "${cmake_cross[@]}" -DBUILD_CXXLIBS=OFF \
        -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
        -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DWITH_STACK_PROTECTOR=OFF \
        -DWITH_FORTIFY_SOURCE=OFF -DINSTALL_CMAKE_CONFIG_MODULE=OFF &&
    cmake --build "$work/flac-build" -j"$jobs" && cmake --install "$work/flac-build"
) >"$work/flac.log" 2>&1 || { tail -30 "$work/flac.log" >&2; exit 1; }

# expat: the library, its headers and pkg-config file; no xmlwf, examples, tests or documents.
# Debian builds it with autotools, whose configuration header defines XML_DTD as 1, which its
# patches test, and with XML_GE=1 among the flags: the same here through CMake.
dir=$(fetch expat)
(
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$dir/expat/expat_config.h.cmake" &&
    cmake -S "$dir/expat" -B "$work/expat-build" "${cmake_cross[@]}" -DCMAKE_C_FLAGS=-DXML_GE=1 \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF \
        -DEXPAT_BUILD_PKGCONFIG=ON &&
    cmake --build "$work/expat-build" -j"$jobs" && cmake --install "$work/expat-build"
) >"$work/expat.log" 2>&1 || { tail -30 "$work/expat.log" >&2; exit 1; }

# nettle: libnettle alone (hashes, MACs, ciphers; its assembly, which m4 expands, for the
# hashes' speed), its headers and pkg-config file; the public-key half (libhogweed, which needs
# GMP) and the documents are configured out.
dir=$(fetch nettle)
(
    cd "$dir"
    # Debian's patches leave aclocal.m4 newer than the configuration header's template, which
    # would be made again (by autoheader) on install.
    touch stamp-h.in config.h.in
    ./configure -q --host=$target --prefix="$new" --libdir="$new/lib" --disable-shared \
        --disable-public-key --disable-documentation --disable-openssl CC=$cc \
        >"$work/nettle.log" 2>&1 &&
    make -s -j"$jobs" libnettle.a >>"$work/nettle.log" 2>&1 &&
    make -s install-headers install-static install-pkgconfig >>"$work/nettle.log" 2>&1
) || { tail -30 "$work/nettle.log" >&2; exit 1; }

# libarchive: the library, its headers and pkg-config file, over the mingw zlib and the
# liblzma, libzstd and libbz2 above (LZMA_API_STATIC and BZ_EXPORT: their static forms); no
# bsdtar, bsdcpio or bsdcat, and nothing else that would pull in a library: no crypto (OpenSSL,
# Nettle, mbed TLS, Windows CNG), XML, iconv, LZ4, LZO, BLAKE2, ACLs, extended attributes or
# regular expressions. Debian's patches change configure.ac (iconv, left out here) and
# Makefile.am (the tests' lists): the generated files are used as they are, not made again by
# automake (maintainer mode off). (Its CMake build crashes CMake 3.25 cross-compiling.)
dir=$(fetch libarchive)
(
    cd "$dir"
    ./configure -q --host=$target --prefix="$new" --disable-shared --enable-static \
        --disable-maintainer-mode --disable-bsdtar --disable-bsdcat --disable-bsdcpio \
        --disable-posix-regex-lib --disable-xattr --disable-acl --with-zlib --with-bz2lib \
        --with-lzma --with-zstd --without-lz4 --without-lzo2 --without-libb2 --without-cng \
        --without-mbedtls --without-nettle --without-openssl --without-xml2 --without-expat \
        --without-iconv --without-libiconv-prefix CC=$cc \
        CPPFLAGS="-I$new/include -I$zlib/include -DLZMA_API_STATIC -DBZ_EXPORT" \
        LDFLAGS="-L$new/lib -L$zlib/lib" >"$work/libarchive.log" 2>&1 &&
    make -s -j"$jobs" libarchive.la >>"$work/libarchive.log" 2>&1 &&
    make -s install-libLTLIBRARIES install-includeHEADERS install-pkgconfigDATA \
        >>"$work/libarchive.log" 2>&1
) || { tail -30 "$work/libarchive.log" >&2; exit 1; }

# The prefix is written into the pkg-config and libtool files: move them to the final folder.
find "$new" -type f \( -name '*.pc' -o -name '*.la' -o -path "$new/bin/*" \) \
    -exec sed -i "s|$new|$prefix|g" {} +
{
    echo "$stamp_text"
    cat "$work/built"
} >"$new/stamp"
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$new" "$prefix"
log "built in $prefix"
echo "$prefix"
