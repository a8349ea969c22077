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
# fills. Every step runs behind $nice.
nice=""
# The compiler's results are kept beside the Windows libraries when ccache
# is there (the test command installs it), whatever folder the checkout is
# in: the four builds of the test command then take seconds once done.
launcher=""
if command -v ccache >/dev/null; then
    launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
    export CCACHE_DIR="$cache/ccache" CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
build_windows() {
    prefix=$($nice tools/windows/build-deps.sh)
    $nice cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=tools/windows/program.cmake \
        -DVARNELLO_WIN_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release $launcher "$@" >/dev/null
    $nice cmake --build build-windows -j "$jobs"
}

# Beside the Linux build's tests, at the lowest priority, two chains that
# share what those tests leave idle: the Windows build and its tests under
# wine, in a wine prefix of its own kept beside the libraries (its first
# start takes a while), which mostly wait; and the builds under
# AddressSanitizer with UndefinedBehaviorSanitizer (the unit tests) and
# under ThreadSanitizer (the tests that run the platform's threads), which
# mostly compute.
windows_chain() {
    build_windows -DVARNELLO_WERROR=ON -DVARNELLO_LINUX_BINARY="$PWD/build/varnello"
    export WINEPREFIX="$cache/wine-$(dpkg-query -W -f '${Version}' wine64)"
    [ -f "$WINEPREFIX/system.reg" ] || WINEDEBUG=-all $nice wineboot -i
    # Its scripts hold keys, which a clock in the idle class could miss:
    # they run at the lowest priority instead, as the Linux build's tests
    # that time nothing do, and one that fails runs once more, as those do.
    nice -n 19 ctest --test-dir build-windows --output-on-failure -j "$jobs" --repeat until-pass:2
}
sanitizer_chain() {
    $nice cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVARNELLO_SANITIZE=ON -DVARNELLO_WERROR=ON \
        $launcher >/dev/null
    $nice cmake --build build-sanitize -j "$jobs" --target $unit_targets
    $nice cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVARNELLO_TSAN=ON -DVARNELLO_WERROR=ON $launcher >/dev/null
    $nice cmake --build build-tsan -j "$jobs" --target platform_test platform_window_test alarm_test
    $nice ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit
    TSAN_OPTIONS=halt_on_error=1 $nice ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
}
# What the unit tests (label unit) need built.
unit_targets="core_test settings_test display_test display_spoken_test alarm_test platform_test platform_window_test
    platform_guard_probe assets_image_test assets_sound_test make_assets"

case "${1:-}" in
run)
    tools/install-deps.sh
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs" --target varnello
    exec build/varnello
    ;;
test)
    tools/install-deps.sh --test
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNELLO_WERROR=ON $launcher >/dev/null
    cmake --build build -j "$jobs"
    # The end-to-end tests spend most of their time waiting for the clock,
    # and the other builds and their tests take that idle time: in the
    # scheduler's idle class, below even the tests that run at the lowest
    # priority, so that they hold up no test of the clock.
    nice="chrt --idle 0"
    windows_chain >build/windows.log 2>&1 &
    windows=$!
    sanitizer_chain >build/sanitizers.log 2>&1 &
    sanitizers=$!
    status=0
    # A script that fails runs once more, as a moment's load on the machine
    # can stretch a latency it measures; the failure stays in the output.
    ctest --test-dir build --output-on-failure -j $((jobs * 3)) --repeat until-pass:2 || status=1
    wait $sanitizers || status=1
    cat build/sanitizers.log
    wait $windows || status=1
    cat build/windows.log
    exit $status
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
