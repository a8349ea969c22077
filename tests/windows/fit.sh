#!/bin/bash
# The Windows build at 192 dpi on a screen just too small for twice its
# size once the title bar counts (1300x975): the whole window, frame and
# title bar included, lies in the work area, as Windows tells it and as
# the window manager shows it, at the scale that fits.
# Usage: fit.sh ZIP REPO_ROOT HELPERS   (on a screen of 1300x975; HELPERS:
# the folder of frame.exe)
set -u
zip=$1
root=$2
helpers=$3
. "$root/tests/support/lib.sh"
. "$root/tests/windows/clock.sh"
[ -f "${WINEPREFIX:-}/system.reg" ] || fail "WINEPREFIX names no prepared wine prefix"

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
cp -a "$WINEPREFIX" "$work/prefix" || fail "cannot copy the wine prefix"
export WINEPREFIX=$work/prefix
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1 ||
    fail "wine reg add LogPixels"
cmake -E chdir "$work" cmake -E tar xf "$zip" || fail "cannot unpack $zip"

(cd "$work/varnello" && exec wine varnello.exe) &
clock=$!
wid=$(clock_window) || fail "no window appeared"
wait_drawn "$wid" || fail "the window shows no picture"

# Windows's own view: the window's rectangle within its monitor's work area.
read -r _ left top right bottom _ work_left work_top work_right work_bottom _ width height \
    < <(wine "$helpers/frame.exe" "$title" | tr -d '\r')
[ -n "${height:-}" ] || fail "frame.exe found no window"
echo "window ($left,$top)-($right,$bottom), work area ($work_left,$work_top)-($work_right,$work_bottom), client ${width}x$height"
[ "$left" -ge "$work_left" ] && [ "$top" -ge "$work_top" ] && [ "$right" -le "$work_right" ] &&
    [ "$bottom" -le "$work_bottom" ] || fail "the window leaves the work area"
[ "${width}x$height" = 640x480 ] || fail "the client area is ${width}x$height"

# The window manager's view: its frame within the screen.
eval "$(xwininfo -id "$wid" | awk '/Absolute upper-left X:/ { print "x=" $4 } /Absolute upper-left Y:/ { print "y=" $4 }
    /Width:/ { print "w=" $2 } /Height:/ { print "h=" $2 }')"
read -r frame_left frame_right frame_top frame_bottom < <(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
echo "on the display: client ${w}x$h at $x,$y, frame $frame_left $frame_right $frame_top $frame_bottom"
[ $((x - frame_left)) -ge 0 ] && [ $((y - frame_top)) -ge 0 ] && [ $((x + w + frame_right)) -le 1300 ] &&
    [ $((y + h + frame_bottom)) -le 975 ] || fail "the window's frame leaves the screen"

wmctrl -ic "$wid"
wait_exit $clock 30 || fail "the program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
echo "Windows window fit checks passed"
