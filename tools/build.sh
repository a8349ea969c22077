#!/bin/sh
# The two ways in: `tools/build.sh run` installs what is missing, builds and
# starts the clock; `tools/build.sh test` installs what is missing, builds and
# runs every test, the Windows build's under wine included.
# `tools/build.sh package` makes the Debian package in build/;
# `tools/build.sh windows` makes build-windows/varnello-windows-x64.zip and
# the setup program build-windows/varnello-setup-x64.exe.
set -e
cd "$(dirname "$0")/.."
jobs=$(nproc)
cache=${VARNELLO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnello}

# Cross-builds the clock, its tests, its zip and its setup program for
# Windows; the libraries come from the cache that tools/windows/build-deps.sh
# fills.
build_windows() {
    prefix=$(tools/windows/build-deps.sh)
    cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=tools/windows/program.cmake \
        -DVARNELLO_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build build-windows -j "$jobs"
}

case "${1:-}" in
run)
    tools/install-deps.sh
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs" --target varnello
    exec build/varnello
    ;;
test)
    tools/install-deps.sh --test
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNELLO_WERROR=ON >/dev/null
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"
    # The unit tests again, under AddressSanitizer and UndefinedBehaviorSanitizer.
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVARNELLO_SANITIZE=ON -DVARNELLO_WERROR=ON >/dev/null
    cmake --build build-sanitize -j "$jobs"
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit
    # The unit tests that run the platform's threads, under ThreadSanitizer.
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVARNELLO_TSAN=ON -DVARNELLO_WERROR=ON >/dev/null
    cmake --build build-tsan -j "$jobs" --target platform_test platform_window_test alarm_test
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
    # The Windows build under wine, in a wine prefix of its own kept beside
    # the libraries (its first start takes a while).
    build_windows -DVARNELLO_WERROR=ON -DVARNELLO_LINUX_BINARY="$PWD/build/varnello"
    export WINEPREFIX="$cache/wine-$(dpkg-query -W -f '${Version}' wine64)"
    [ -f "$WINEPREFIX/system.reg" ] || WINEDEBUG=-all wineboot -i
    ctest --test-dir build-windows --output-on-failure -j "$jobs"
    ;;
windows)
    tools/install-deps.sh --windows
    build_windows
    echo "build-windows/varnello-windows-x64.zip build-windows/varnello-setup-x64.exe"
    ;;
package)
    tools/install-deps.sh --package
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs"
    cd build
    cpack -G DEB
    ;;
*)
    echo "usage: tools/build.sh run|test|package|windows" >&2
    exit 2
    ;;
esac
