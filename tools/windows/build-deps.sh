#!/bin/bash
# Cross-builds the clock's third-party libraries for 64-bit Windows from
# Debian 12's own source packages, into a cached prefix outside the source tree.
#
#   prefix=$(tools/windows/build-deps.sh)
#
# The prefix is the last line on stdout; everything else goes to stderr.
# With a complete cache nothing is installed, fetched or built.
set -eu

# name          Debian source   upstream  older Debian versions, tried in turn when the
#                                         newest one's files are missing from the mirror
libs='
zlib            zlib            1.2.13    1:1.2.13.dfsg-1
libpng          libpng1.6       1.6.39    1.6.39-2+deb12u5
libjpeg-turbo   libjpeg-turbo   2.1.5
freetype        freetype        2.12.1
pixman          pixman          0.42.2    orig
cairo           cairo           1.16.0
SDL2            libsdl2         2.26.5
mpg123          mpg123          1.31.2    orig
SDL2_mixer      libsdl2-mixer   2.6.2
'
# "orig": the upstream tarball alone, checked against the Debian .dsc, when
# Debian's own part cannot be fetched (pixman's .diff.gz and the signature of
# mpg123's tarball are missing on the mirror).

# The tools come with `tools/install-deps.sh --windows`.
tools='g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 cmake ninja-build meson nasm
pkg-config make dpkg-dev xz-utils bzip2'

host=x86_64-w64-mingw32
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw-w64.cmake
exec 3>&1 1>&2

key=$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)
cache=${VARNELLO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnello}
prefix=$cache/mingw64-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix" >&3
    exit 0
fi

die() { echo "build-deps: $*"; exit 1; }

missing=
for p in $tools; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] || die "missing$missing: run tools/install-deps.sh --windows"

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "$prefix" >&3
    exit 0
fi
# Only lock holders write build and staging folders, so any left here are
# from killed runs.
rm -rf "$cache"/.build-* "$cache"/.staging-* "$prefix"
work=$cache/.build-$key
stage=$cache/.staging-$key
mkdir "$work"
log=$work/fetch.log
chains=

cleanup() {
    rc=$?
    if [ "$rc" -ne 0 ] && [ -n "$log" ]; then
        tail -n 60 "$log"
        echo "build-deps: failed; the lines above are the end of $(basename "$log")"
    fi
    for p in $chains; do
        kill -- "-$p" 2>/dev/null || true
    done
    wait
    rm -rf "$work" "$stage"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

start=$(date +%s)
jobs=$(nproc)
mkdir -p "$stage/licenses" "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src" "$work/dl"

# apt gets the deb-src twins of the machine's bookworm entries in a private
# state folder: /etc/apt and the system's package lists stay untouched.
{
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
             if ($(i + 1) ~ /^bookworm/) { $1 = "deb-src"; print } }' "$f"
    done
} >"$work/apt/sources/deb-src.list"
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:([^\n]* )?deb( |\n|$)/ && /(^|\n)Suites:[^\n]*bookworm/ && !/(^|\n)Enabled: *[Nn]o/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
done >"$work/apt/sources/deb-src.sources"
[ -s "$work/apt/sources/deb-src.list" ] || [ -s "$work/apt/sources/deb-src.sources" ] ||
    die "no bookworm entries in /etc/apt/sources.list(.d) to take sources from"

apt_src() {
    apt-get -q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources" \
        -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" \
        -o APT::Sandbox::User=root "$@"
}

# Leaves the unpacked source in $work/src/NAME and its Debian version in VERSIONS.
fetch() {
    name=$1 package=$2 upstream=$3
    shift 3
    dl=$work/dl/$name
    for v in newest "$@"; do
        rm -rf "$dl"
        mkdir -p "$dl"
        want=$package
        case $v in newest | orig) ;; *) want=$package=$v ;; esac
        if (cd "$dl" && apt_src source --download-only "$want"); then
            dpkg-source -x "$dl"/*.dsc "$work/src/$name"
            version=$(sed -n 's/^Version: //p' "$dl"/*.dsc)
            break
        fi
        if [ "$v" = orig ]; then
            awk '/^Checksums-Sha256:/ { f = 1; next } /^[^ ]/ { f = 0 }
                 f && $3 ~ /\.orig\.tar\.[a-z0-9]+$/ { print $1 "  " $3 }' "$dl"/*.dsc >"$dl/orig.sha256"
            [ -s "$dl/orig.sha256" ] || die "no upstream tarball named in the .dsc of $package"
            (cd "$dl" && sha256sum -c orig.sha256) || die "upstream tarball of $package does not match its .dsc"
            mkdir "$work/src/$name"
            tar -xf "$dl/$(awk 'NR == 1 { print $2 }' "$dl/orig.sha256")" -C "$work/src/$name" --strip-components=1
            version="$(sed -n 's/^Version: //p' "$dl"/*.dsc) (upstream tarball only)"
            break
        fi
        version=
    done
    [ -n "$version" ] || die "no source of $package could be fetched"
    case $version in *"$upstream"*) ;; *) die "$package is $version, not $upstream" ;; esac
    echo "$name $version" >>"$stage/VERSIONS"
    echo "build-deps: fetched $name $version"
}

dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-win32 mingw-w64-x86-64-dev >"$stage/VERSIONS"
echo "build-deps: fetching sources"
apt_src update >"$log" 2>&1
echo "$libs" | while read -r name package upstream fallbacks; do
    [ -n "$name" ] || continue
    fetch "$name" "$package" "$upstream" $fallbacks >>"$log" 2>&1
    tail -n 1 "$log"
done

export PKG_CONFIG=pkg-config PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS
# The prefix map keeps this folder's name out of the __FILE__ strings in the DLLs.
cflags="-O2 -ffile-prefix-map=$work/src/="
# Static libgcc keeps libgcc_s_seh-1.dll out of every DLL's imports.
ldflags=-static-libgcc

cat >"$work/cross.ini" <<EOF
[binaries]
c = '$host-gcc'
cpp = '$host-g++'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '$stage/lib/pkgconfig'

[built-in options]
c_args = ['-ffile-prefix-map=$work/src/=']
c_link_args = ['$ldflags']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF

with_cmake() {
    src=$work/src/$1
    shift
    cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DVARNELLO_WIN_PREFIX="$stage" -DCMAKE_INSTALL_PREFIX="$stage" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$cflags -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELEASE="$cflags -DNDEBUG" "$@"
    cmake --build "$src/_build" -j "$jobs"
    cmake --install "$src/_build" --strip
}

with_meson() {
    src=$work/src/$1
    shift
    meson setup "$src/_build" "$src" --cross-file "$work/cross.ini" --prefix "$stage" \
        --libdir lib -Doptimization=2 -Ddebug=false --default-library shared --wrap-mode nodownload "$@"
    meson compile -C "$src/_build" -j "$jobs"
    meson install -C "$src/_build" --strip
}

# Debian drops zlib's win32/ folder, which its CMake build needs on mingw,
# so the DLL is linked by hand the way win32/Makefile.gcc would.
build_zlib() {
    src=$work/src/zlib
    mkdir -p "$src/_build" "$stage/bin" "$stage/lib/pkgconfig" "$stage/include"
    for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
        inffast inflate inftrees trees uncompr zutil; do
        echo "$host-gcc $cflags -DZLIB_DLL -c $src/$c.c -o $src/_build/$c.o"
    done | xargs -P "$jobs" -I{} sh -c {}
    "$host-gcc" -shared $ldflags -o "$stage/bin/zlib1.dll" \
        -Wl,--out-implib,"$stage/lib/libz.dll.a" "$src"/_build/*.o
    "$host-strip" --strip-unneeded "$stage/bin/zlib1.dll"
    cp "$src/zlib.h" "$src/zconf.h" "$stage/include/"
    sed -e "s|@prefix@|$stage|" -e 's|@exec_prefix@|${prefix}|' -e 's|@libdir@|${prefix}/lib|' \
        -e 's|@sharedlibdir@|${prefix}/lib|' -e 's|@includedir@|${prefix}/include|' \
        -e "s|@VERSION@|$upstream_zlib|" "$src/zlib.pc.in" >"$stage/lib/pkgconfig/zlib.pc"
}

build_libpng() {
    with_cmake libpng -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_libjpeg_turbo() {
    with_cmake libjpeg-turbo -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF \
        -DWITH_JAVA=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
}

build_freetype() {
    with_meson freetype -Dzlib=system -Dpng=enabled -Dbrotli=disabled -Dbzip2=disabled \
        -Dharfbuzz=disabled -Dtests=disabled
}

build_pixman() {
    with_meson pixman -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled \
        -Dopenmp=disabled
}

# Debian's patches to cairo's Makefile.am and configure.ac only serve its own
# packaging; equal timestamps keep make from re-running autotools over them.
# The -D_FORTIFY_SOURCE=2 that configure adds needs libssp, which mingw-w64 10
# does not link by default. libtool drops -static-libgcc from LDFLAGS, not from CC.
build_cairo() {
    src=$work/src/cairo
    sed -i 's/ -Wp,-D_FORTIFY_SOURCE=2//' "$src/configure"
    find "$src" -exec touch -h -d @1500000000 {} +
    (cd "$src" && ./configure --host="$host" --prefix="$stage" --disable-static --enable-shared \
        CC="$host-gcc $ldflags" CFLAGS="$cflags" --disable-dependency-tracking --disable-gtk-doc \
        --enable-ft --disable-fc --enable-png --enable-win32 --enable-win32-font \
        --disable-xlib --disable-xlib-xrender --disable-xcb --disable-gobject --disable-gl \
        --disable-glesv2 --disable-glesv3 --disable-egl --disable-glx --disable-wgl \
        --disable-svg --disable-pdf --disable-ps --disable-script --disable-interpreter \
        --disable-trace --disable-symbol-lookup --disable-tee --disable-xml --disable-valgrind)
    make -C "$src/src" -j "$jobs"
    make -C "$src/src" install-strip
}

# Only the decoding library: the same MP3 decoder as Debian's SDL_mixer,
# which honours the encoder's gapless tag, so that an alarm loops without a gap.
build_mpg123() {
    src=$work/src/mpg123
    find "$src" -exec touch -h -d @1500000000 {} +
    (cd "$src" && ./configure --host="$host" --prefix="$stage" --disable-static --enable-shared \
        CC="$host-gcc $ldflags" CFLAGS="$cflags" --disable-dependency-tracking \
        --disable-components --enable-libmpg123 --enable-modules=no --disable-network --with-cpu=x86-64)
    make -C "$src" -j "$jobs"
    make -C "$src" install-strip
    # The output and synthesis libraries come along whatever configure is told.
    for lib in out123 syn123; do
        rm -f "$stage/bin/lib$lib"-*.dll "$stage/lib/lib$lib".* "$stage/lib/pkgconfig/lib$lib.pc" "$stage/include/$lib.h"
    done
}

build_SDL2() {
    with_cmake SDL2 -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL_TESTS=OFF
}

# The clock plays WAV and MP3 only; MP3 through libmpg123 as on Debian.
build_SDL2_mixer() {
    with_cmake SDL2_mixer -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF \
        -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_WAVE=ON -DSDL2MIXER_MP3=ON \
        -DSDL2MIXER_MP3_DRMP3=OFF -DSDL2MIXER_MP3_MPG123=ON -DSDL2MIXER_OPUS=OFF \
        -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_VORBIS= \
        -DSDL2MIXER_CMD=OFF
}

upstream_zlib=$(echo "$libs" | awk '$1 == "zlib" { print $3 }')

build() {
    name=$1
    log=$work/$name.log
    t=$(date +%s)
    "build_$(echo "$name" | tr - _)" >"$log" 2>&1
    src=$work/src/$name
    mkdir -p "$stage/licenses/$name"
    [ ! -f "$src/debian/copyright" ] || cp "$src/debian/copyright" "$stage/licenses/$name/debian-copyright"
    for f in "$src"/COPYING* "$src"/LICENSE* "$src"/README.ijg "$src"/docs/FTL.TXT "$src"/docs/GPLv2.TXT; do
        [ ! -f "$f" ] || cp "$f" "$stage/licenses/$name/"
    done
    echo "build-deps: built $name in $(($(date +%s) - t)) s"
}

# Two chains of builds that do not need each other share the cores, so the
# long single-threaded configure steps of one overlap the compiling of the
# other. Each chain is its own process group, for cleanup to stop it whole.
chain() {
    trap '[ $? -eq 0 ] || { tail -n 60 "$log"; echo "build-deps: $name failed; above is the end of its log"; }' EXIT
    for n in "$@"; do
        build "$n"
    done
}
log=
set -m
chain zlib libpng freetype pixman cairo &
chains=$!
chain libjpeg-turbo SDL2 mpg123 SDL2_mixer &
chains="$chains $!"
set +m
# The first chain to fail ends the run; cleanup stops the other one.
for p in $chains; do
    wait -n || die "see the failed build above"
done
chains=

# Tools, docs and autoconf macros the libraries install are not needed to
# build or ship the clock.
rm -rf "$stage/share" "$stage"/bin/*.exe
find "$stage" -name '*.la' -delete
for dll in "$stage"/bin/*.dll; do
    bad=$("$host-objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' |
        grep -iE '^lib(gcc_s|stdc\+\+|winpthread|ssp|gomp|atomic|quadmath)' || true)
    [ -z "$bad" ] || die "$(basename "$dll") needs the mingw runtime DLL $bad"
done

# The staging folder's name is written into .pc files, sdl2-config and CMake
# package files: point them at the final place before moving there.
grep -rlI -F "$stage" "$stage" | while read -r f; do
    sed -i "s|$stage|$prefix|g" "$f"
done
! grep -rlF -e "$stage" -e "$work" "$stage" || die "files above still name the build or staging folder"
date -u +%FT%TZ >"$stage/.complete"
mv -T "$stage" "$prefix"
echo "build-deps: done in $(($(date +%s) - start)) s"
echo "$prefix" >&3
