#!/bin/bash
# The start of the clock beside the smallest desktop clock, xclock, on one
# private X server without a window manager, at scale 1 (96 dpi) and 2 (192
# dpi): the time from the start to the first frame on screen (read in place
# from the server's screen file), the CPU time spent until then and over
# the first 2 s, and the memory after 2 s, medians of STARTS (default 10)
# starts of each, taken in turns. Then the clock's memory once it has gone
# quiet (after its sound device's close) and again after an alarm has rung
# and been stopped, beside xclock's. Resident is Rss, proportional Pss, of
# /proc/PID/smaps_rollup. Sound goes to SDL's dummy driver. BIN (default
# build/varnello) lets the same run measure another build.
# Usage: tools/bench-start.sh [STARTS [BIN]]   (after the test command's build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
starts=${1:-10}
bin=$(realpath "${2:-$root/build/varnello}")
[ -x "$root/build/first_frame" ] || { echo "bench-start.sh: build the target first_frame" >&2; exit 2; }

scale() {
    "$root/tests/support/x11-run.sh" --fbdir --dpi "$1" --screen "$2" bash -c '
    set -eu
    root=$0 starts=$1 label=$2 bin=$3
    . "$root/tests/support/lib.sh"
    work=$(make_workdir "$root")
    cd "$work"
    trap "kill \$(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf $work" EXIT
    export SDL_AUDIODRIVER=dummy
    for _ in $(seq "$starts"); do
        "$root/build/first_frame" "$XVFB_SCREEN" empty 2 "$bin" >>clock.txt || true
        "$root/build/first_frame" "$XVFB_SCREEN" empty 2 xclock >>xclock.txt 2>/dev/null || true
    done
    median() { cut -d" " -f"$2" "$1" | sort -n | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }
    mib() { awk -v k="$1" "BEGIN { printf \"%.1f\", k / 1024 }"; }
    ratio() { awk -v a="$1" -v b="$2" "BEGIN { printf \"%.1fx\", a / b }"; }
    row() {
        local c x
        c=$(median clock.txt "$2"); x=$(median xclock.txt "$2")
        [ -z "$4" ] || { c=$(mib "$c"); x=$(mib "$x"); }
        printf "  %-34s %8s %8s %6s\n" "$1" "$c$3" "$x$3" "$(ratio "$c" "$x")"
    }
    echo "$label, medians of $(wc -l <clock.txt) and $(wc -l <xclock.txt) starts:  clock   xclock  ratio"
    row "start to first frame" 1 " ms" ""
    row "CPU until the first frame" 2 " ms" ""
    row "CPU of the first 2 s" 3 " ms" ""
    row "resident after 2 s" 4 " MiB" mib
    row "proportional after 2 s" 5 " MiB" mib

    # The alarm set for the minute that the clock sees begin 8 s after it
    # starts: Enter arms it, Escape stops it 2 s into its ringing.
    rollup() { awk -v f="$2:" "\$1 == f { printf \"%.1f\", \$2 / 1024 }" /proc/$1/smaps_rollup; }
    xclock & xclock=$!
    ring=$(($(date +%s) + 8))
    shift=$(minute_turns_at $ring)
    fake_clock "$work/faked" "$shift"
    saved_settings "$(date -d @$((ring + shift)) +%H)" "$(date -d @$((ring + shift)) +%M)" 0
    env "${fake_clock_env[@]}" "$bin" 2>/dev/null & clock=$!
    sleep 1
    wid=$(xdotool search --sync --onlyvisible --pid "$clock" | head -n1)
    xdotool windowfocus --sync "$wid"
    sleep 6.5
    printf "  %-34s %8s %8s\n" "resident once quiet" "$(rollup $clock Rss) MiB" "$(rollup $xclock Rss) MiB"
    printf "  %-34s %8s %8s\n" "proportional once quiet" "$(rollup $clock Pss) MiB" "$(rollup $xclock Pss) MiB"
    hold_key Return
    while [ "$(date +%s)" -lt $((ring + 2)) ]; do sleep 0.2; done
    hold_key Escape
    sleep 6
    printf "  %-34s %8s %8s\n" "resident after a ring, quiet" "$(rollup $clock Rss) MiB" "$(rollup $xclock Rss) MiB"
    printf "  %-34s %8s %8s\n" "proportional after a ring, quiet" "$(rollup $clock Pss) MiB" "$(rollup $xclock Pss) MiB"
    ' "$root" "$starts" "$3" "$bin"
}

scale 96 1024x768 "scale 1 (96 dpi)"
scale 192 1600x1200 "scale 2 (192 dpi)"
