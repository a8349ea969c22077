#!/bin/bash
# The clock on a dense X screen, Xft.dpi 192 as a desktop scaled to 200 %
# sets it (x11-run.sh --dpi 192): a window of twice the size whose picture,
# halved, is the one at 96 dpi outside the texts, hands twice as wide, and
# keys and saving as ever.
# Usage: dense_screen.sh BIN REPO_ROOT   (on a display of Xft.dpi 192)
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy TZ=UTC
[ "$(xrdb -query | awk '$1 == "Xft.dpi:" { print $2 }')" = 192 ] || fail "the display's Xft.dpi is not 192"

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# At 09:15 the minute hand lies level, to the right of the dial's centre.
start_clock() {
    LD_PRELOAD=$faketime_lib FAKETIME="@2026-03-02 09:15:10" FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 \
        "$bin" &
    pid=$!
    wid=$(window_of $pid) || fail "no window appeared"
    wait_drawn "$wid" || fail "the window shows no picture"
}

close_clock() {
    wmctrl -ic "$wid"
    wait_exit $pid 10 || fail "the program did not end after its window was closed"
    [ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
}

saved_settings 06 29 0
start_clock
geometry=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 1280x960 ] || fail "client area is $geometry at 192 dpi"
xprop -id "$wid" WM_NORMAL_HINTS | grep -q "minimum size: 1280 by 960" || fail "window can be resized smaller"
xprop -id "$wid" WM_NORMAL_HINTS | grep -q "maximum size: 1280 by 960" || fail "window can be resized larger"
import -window "$wid" dense.png

# 06:29 and CALLING become 07:30 and SIREN; Enter saves them.
focus "$wid" || fail "cannot focus the clock"
hold() { hold_key "$@"; sleep 0.25; }
hold Right
hold Up
hold Right
hold Up 0.045
hold Left
hold Left
hold Down
hold Right
hold Down
hold Return
saved="$(cat SAVE_DATA/hour.txt) $(cat SAVE_DATA/minutes.txt) $(cat SAVE_DATA/alarm_sound_no.txt)"
[ "$saved" = "07 30 2" ] || fail "the settings files hold $saved, not 07 30 2"
[ -f ACCESS ] && [ ! -s ACCESS ] || fail "no empty ACCESS beside SAVE_DATA"
close_clock

# The same settings and minute at 96 dpi.
echo "Xft.dpi: 96" | xrdb -merge
saved_settings 06 29 0
start_clock
geometry=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 640x480 ] || fail "client area is $geometry at 96 dpi"
import -window "$wid" normal.png
close_clock
[ -z "${VARNELLO_SHOTS:-}" ] || cp dense.png normal.png "$VARNELLO_SHOTS/"

python3 "$root/tests/support/dense.py" compare dense.png normal.png ||
    fail "the picture at 192 dpi, halved, is not the one at 96 dpi"
python3 "$root/tests/support/dense.py" hand dense.png normal.png 148 93 113 ||
    fail "the minute hand is not twice as wide at 192 dpi"
echo "dense screen checks passed"
