#!/bin/bash
# Runs a command on a private Xvfb display, with openbox when --wm comes
# first, and passes on its exit status. Each call gets a display of its own,
# so tests can run side by side.
set -u
wm=0
if [ "${1:-}" = "--wm" ]; then wm=1; shift; fi

tmp=$(mktemp -d)
cleanup() {
    [ -n "${wmpid:-}" ] && kill "$wmpid" 2>/dev/null
    kill "$xpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xpid=$!
for _ in $(seq 200); do
    [ -s "$tmp/display" ] && break
    sleep 0.05
done
if [ ! -s "$tmp/display" ]; then
    echo "x11-run: Xvfb did not start" >&2
    cat "$tmp/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"

if [ "$wm" = 1 ]; then
    openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
    wmpid=$!
    # openbox names itself before it manages windows; a window mapped in
    # between is never mapped at all. Wait until a probe window is managed.
    xclock -geometry 1x1+0+0 -title x11-run-probe 2>/dev/null &
    probe=$!
    for _ in $(seq 200); do
        wmctrl -l 2>/dev/null | grep -q x11-run-probe && break
        sleep 0.05
    done
    kill $probe
    wait $probe 2>/dev/null
fi

"$@"
rc=$?
exit $rc
