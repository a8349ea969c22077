#!/bin/bash
# Measures the running clock as a user leaves it: CPU share of one core and
# resident memory over SECONDS (default 30) while nothing changes on screen,
# and the time from start to the first frame in the window.
# Usage: tools/bench-idle.sh [SECONDS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/tests/x11-run.sh" --wm bash -c '
    set -eu
    . "$0/tests/app/lib.sh"
    root=$0 seconds=$1
    work=$(make_workdir "$root")
    cd "$work"
    hz=$(getconf CLK_TCK)

    start=$(date +%s%N)
    SDL_AUDIODRIVER=dummy "$root/build/varnello" &
    pid=$!
    wid=$(window_of $pid)
    # The first frame is up once the client area is no longer all black.
    while [ "$(import -window "$wid" -format "%[fx:maxima.r+maxima.g+maxima.b]" info: 2>/dev/null || echo 0)" = 0 ]; do :; done
    first=$(( ($(date +%s%N) - start) / 1000000 ))

    sleep 2
    ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/stat; }
    t0=$(ticks); w0=$(date +%s%N)
    sleep "$seconds"
    t1=$(ticks); w1=$(date +%s%N)
    rss=$(awk "/VmRSS/ { print \$2 }" /proc/$pid/status)
    hwm=$(awk "/VmHWM/ { print \$2 }" /proc/$pid/status)
    kill $pid
    wait $pid 2>/dev/null || true
    rm -rf "$work"
    awk -v t=$((t1 - t0)) -v hz=$hz -v w=$((w1 - w0)) -v rss=$rss -v hwm=$hwm -v first=$first -v s=$seconds "BEGIN {
        printf \"start to first frame: %d ms (includes polling the screen)\n\", first
        printf \"CPU over %d s: %.2f%% of one core\n\", s, 100 * t / hz / (w / 1e9)
        printf \"resident memory: %.1f MB (peak %.1f MB)\n\", rss / 1024, hwm / 1024
    }"
' "$root" "${1:-30}"
