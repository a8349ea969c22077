#!/bin/sh
# The two ways in: `tools/build.sh run` installs what is missing, builds and
# starts the clock; `tools/build.sh test` installs what is missing, builds and
# runs every test. `tools/build.sh package` makes the Debian package in build/.
set -e
cd "$(dirname "$0")/.."
jobs=$(nproc)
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
    ;;
package)
    tools/install-deps.sh --package
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$jobs"
    cd build
    cpack -G DEB
    ;;
*)
    echo "usage: tools/build.sh run|test|package" >&2
    exit 2
    ;;
esac
