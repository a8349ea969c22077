#!/bin/bash
# The idle clock's memory natively on Wayland beside X11: resident (RSS) and
# proportional (PSS) memory natively on a headless sway at scales 1 and 2,
# on outputs of 1600x1200 and 3840x2160, then on Xvfb at 96 and 192 dpi;
# and the files that hold most of the native clock's resident pages, as
# /proc/PID/smaps counts them. Each figure is read after the window shows
# its picture and SECONDS (default 3) more.
# Usage: tools/bench-wayland.sh [SECONDS [BIN]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-3}
bin=${2:-$root/build/varnello}

# Prints "RSS a MB, PSS b MB" of process $1; the sessions below start
# with an empty environment, so it goes to them as text.
memory='memory() {
    awk "/^Rss:/ { r = \$2 } /^Pss:/ { p = \$2 } END { printf \"RSS %.1f MB, PSS %.1f MB\", r / 1024, p / 1024 }" \
        /proc/$1/smaps_rollup
}'

"$root/tests/support/wayland-run.sh" bash -c '
    set -eu
    . "$0/tests/support/lib.sh"
    root=$0 seconds=$1 bin=$2
    eval "$3"
    work=$(make_workdir "$root")
    cd "$work"
    for output in 1600x1200 3840x2160; do
        for scale in 1 2; do
            swaymsg -q output HEADLESS-1 resolution $output scale $scale
            SDL_AUDIODRIVER=dummy env -u DISPLAY "$bin" 2>/dev/null &
            pid=$!
            wl_wait_drawn $pid
            sleep "$seconds"
            echo "Wayland natively, output $output at scale $scale: $(memory $pid)"
            if [ $output = 3840x2160 ] && [ $scale = 2 ]; then
                echo "  the files of most resident pages (kB):"
                awk "/^[0-9a-f]+-/ { name = \$6 ? \$6 : \"[anonymous]\" } /^Rss:/ { rss[name] += \$2 }
                    END { for (n in rss) if (rss[n] >= 1024) printf \"  %8d %s\n\", rss[n], n }" \
                    /proc/$pid/smaps | sort -rn
            fi
            kill $pid
            wait $pid 2>/dev/null || true
        done
    done
    rm -rf "$work"
' "$root" "$seconds" "$bin" "$memory"

for dpi in 96 192; do
    dense=""
    [ $dpi = 96 ] || dense="--dpi $dpi --screen 2560x1600"
    "$root/tests/support/x11-run.sh" --wm $dense bash -c '
        set -eu
        . "$0/tests/support/lib.sh"
        root=$0 seconds=$1 bin=$2 dpi=$3
        eval "$4"
        work=$(make_workdir "$root")
        cd "$work"
        SDL_AUDIODRIVER=dummy "$bin" 2>/dev/null &
        pid=$!
        wait_drawn "$(window_of $pid)"
        sleep "$seconds"
        echo "X11 (Xvfb) at $dpi dpi: $(memory $pid)"
        kill $pid
        wait $pid 2>/dev/null || true
        rm -rf "$work"
    ' "$root" "$seconds" "$bin" $dpi "$memory"
done
