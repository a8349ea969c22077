#!/bin/bash
# Runs a command on a private Xvfb display and passes on its exit status.
# Each call gets a display of its own, so tests can run side by side.
# Options, before the command: --wm adds openbox; --dpi N sets Xft.dpi in
# the display's resources, as a desktop scaled for a dense screen does;
# --screen WxH sets the screen's size (1024x768 by default); --fbdir keeps
# the screen in a file that others may read, named in XVFB_SCREEN.
set -u
wm=0
dpi=""
screen=1024x768
fbdir=0
while :; do
    case "${1:-}" in
    --wm) wm=1; shift ;;
    --dpi) dpi=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --fbdir) fbdir=1; shift ;;
    *) break ;;
    esac
done

tmp=$(mktemp -d)
cleanup() {
    [ -n "${wmpid:-}" ] && kill "$wmpid" 2>/dev/null
    kill "$xpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

fb=()
[ "$fbdir" = 1 ] && fb=(-fbdir "$tmp")

# Kept from resetting when its last client goes: the resources would go
# with the reset, and a client connecting meanwhile would be refused.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset "${fb[@]}" 3>"$tmp/display" 2>"$tmp/xvfb.log" &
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
# For a script that takes the server itself away.
export XVFB_PID=$xpid
[ "$fbdir" = 1 ] && export XVFB_SCREEN="$tmp/Xvfb_screen0"
if [ -n "$dpi" ] && ! echo "Xft.dpi: $dpi" | xrdb -merge; then
    echo "x11-run: xrdb cannot set Xft.dpi" >&2
    exit 1
fi
# Run from a Wayland session, the clock would go there when asked to.
unset WAYLAND_DISPLAY VARNELLO_VIDEO

if [ "$wm" = 1 ]; then
    openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
    wmpid=$!
    # openbox names itself before it manages windows; a window mapped in
    # between is never mapped at all. Wait until a probe window is managed,
    # with a new probe whenever one was mapped too early to be.
    managed=0
    for _ in $(seq 40); do
        xclock -geometry 1x1+0+0 -title x11-run-probe 2>/dev/null &
        probe=$!
        for _ in $(seq 10); do
            wmctrl -l 2>/dev/null | grep -q x11-run-probe && managed=1 && break
            sleep 0.05
        done
        kill $probe
        wait $probe 2>/dev/null
        [ $managed = 1 ] && break
    done
    if [ $managed = 0 ]; then
        echo "x11-run: openbox manages no window" >&2
        cat "$tmp/openbox.log" >&2
        exit 1
    fi
fi

"$@"
rc=$?
exit $rc
