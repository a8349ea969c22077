#!/bin/bash
# Takes a picture of the running clock: tools/screenshot.sh [--dpi N] OUT.png
# [KEY...] starts build/varnello on a private X server with a window manager
# (with --dpi, a desktop of N dots per inch: 192 for one scaled to 200 %),
# holds each KEY (xdotool names: Right, Down, Return, ...) in turn, and saves
# the window's client area. Extra environment (FAKETIME, TZ) passes through.
set -eu
dense=""
if [ "${1:-}" = --dpi ]; then
    dense="--dpi $2 --screen 2560x1600"
    shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--dpi N] OUT.png [KEY...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "$1")
shift
exec "$root/tests/support/x11-run.sh" --wm $dense bash -c '
    set -eu
    . "$0/tests/support/lib.sh"
    root=$0 out=$1
    shift
    work=$(make_workdir "$root")
    cd "$work"
    SDL_AUDIODRIVER=dummy "$root/build/varnello" &
    pid=$!
    wid=$(window_of $pid)
    xdotool windowactivate --sync "$wid" 2>/dev/null || true
    sleep 0.5
    for key in "$@"; do
        hold_key "$key"
        sleep 0.2
    done
    sleep 0.3
    import -window "$wid" "$out"
    kill $pid
    wait $pid 2>/dev/null || true
    rm -rf "$work"
' "$root" "$out" "$@"
