#!/bin/bash
# Measures the running clock as a user leaves it: CPU share of one core and
# resident memory over SECONDS (default 30) while nothing changes on screen,
# and the time from start to the first frame in the window, with the CPU
# time the start took (which a busy machine stretches less). With DPI (192
# for a desktop scaled to 200 %) the X display's Xft.dpi is set to it, on a
# screen of 2560x1600.
# Usage: tools/bench-idle.sh [SECONDS [DPI]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dense=""
[ -z "${2:-}" ] || dense="--dpi $2 --screen 2560x1600"
exec "$root/tests/support/x11-run.sh" --wm $dense bash -c '
    set -eu
    . "$0/tests/support/lib.sh"
    root=$0 seconds=$1
    work=$(make_workdir "$root")
    cd "$work"
    hz=$(getconf CLK_TCK)

    # The first frame is drawn right after the settings are read, at the
    # first look at the local time; strace (seccomp-filtered, so it barely
    # slows the rest) stamps the exec and that moment.
    SDL_AUDIODRIVER=dummy strace --seccomp-bpf -f -tt -e trace=execve,openat -o trace.txt "$root/build/varnello" &
    for _ in $(seq 300); do
        grep -q localtime trace.txt 2>/dev/null && break
        sleep 0.05
    done
    first=$(awk "/execve\(/ && !t0 { t0 = \$2 } /localtime/ && !t1 { t1 = \$2 }
        function ms(t, a) { split(t, a, \":\"); return (a[1] * 3600 + a[2] * 60 + a[3]) * 1000 }
        END { printf \"%d\", ms(t1) - ms(t0) }" trace.txt)
    kill "$(awk "NR == 1 { print \$1 }" trace.txt)"
    wait 2>/dev/null || true

    SDL_AUDIODRIVER=dummy "$root/build/varnello" &
    pid=$!
    window_of $pid >/dev/null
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
    awk -v t=$((t1 - t0)) -v hz=$hz -v w=$((w1 - w0)) -v rss=$rss -v hwm=$hwm -v first=$first -v s=$seconds \
        -v start=$t0 "BEGIN {
        printf \"start to first frame: %d ms\n\", first
        printf \"CPU time of the start and the first 2 s: %d ms\n\", 1000 * start / hz
        printf \"CPU over %d s: %.2f%% of one core\n\", s, 100 * t / hz / (w / 1e9)
        printf \"resident memory: %.1f MB (peak %.1f MB)\n\", rss / 1024, hwm / 1024
    }"
' "$root" "${1:-30}"
