#!/bin/bash
# The Windows build as a user meets it, under wine on a private X server:
# unpacked from its zip, the window with its caption and client size, the
# picture of the Linux build, held keys that save the settings through the
# program's own backslash paths, one copy at a time, and the exit codes.
# Usage: window.sh ZIP LINUX_BINARY REPO_ROOT
set -u
zip=$1
linux_bin=$2
root=$3
. "$root/tests/support/lib.sh"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" SDL_AUDIODRIVER=dummy
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX names no prepared wine prefix"
# A wine server still up from a run without this X display (the prefix's
# first start, a unit test) would make no window here.
wineserver -k 2>/dev/null
wineserver -w

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
cmake -E chdir "$work" cmake -E tar xf "$zip" || fail "cannot unpack $zip"
app=$work/varnello
[ -f "$app/varnello.exe" ] || fail "no varnello.exe in the zip"

# Settings of an earlier run, read through SAVE_DATA\hour.txt and its kin.
mkdir "$app/SAVE_DATA"
printf 06 >"$app/SAVE_DATA/hour.txt"
printf 29 >"$app/SAVE_DATA/minutes.txt"
printf 0 >"$app/SAVE_DATA/alarm_sound_no.txt"

# Runs the program as a double-click would: from its own folder.
start_windows() {
    (cd "$app" && exec wine varnello.exe) &
}

# The window of the title, once the window manager maps it.
clock_window() { window_titled VARNELLO; }

start_windows
first=$!
wid=$(clock_window) || fail "no window appeared"
title=$(wmctrl -l | awk -v w="$wid" '$1 == w { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }')
[ "$title" = "VARNELLO VERSION 1.01" ] || fail "caption is '$title'"
geometry=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 640x480 ] || fail "client area is $geometry"
wait_drawn "$wid" || fail "the window shows no picture"

# The picture of the Linux build in the same minute, with the same settings,
# outside the cells of the texts (the fonts' own rasterisers may differ by a
# pixel there).
linux=$work/linux
mkdir "$linux"
ln -s "$root/IMAGE" "$linux/IMAGE"
ln -s "$root/SOUND" "$linux/SOUND"
cp -r "$app/SAVE_DATA" "$linux/"
for attempt in 1 2 3; do
    minute=$(date +%H%M)
    import -window "$wid" "$work/windows.png"
    (cd "$linux" && exec "$linux_bin") 2>/dev/null &
    linux_pid=$!
    linux_wid=$(window_of $linux_pid) || fail "the Linux build showed no window"
    wait_drawn "$linux_wid" || fail "the Linux build shows no picture"
    import -window "$linux_wid" "$work/linux.png"
    kill $linux_pid
    wait $linux_pid 2>/dev/null
    [ "$(date +%H%M)" = "$minute" ] && break
done
texts="-fill black -draw 'rectangle 78,128 120,147' -draw 'rectangle 298,128 340,147'
       -draw 'rectangle 514,102 556,121' -draw 'rectangle 268,301 422,365' -draw 'rectangle 273,398 412,432'"
differ=$(eval convert "$work/windows.png" $texts "$work/w.png"; eval convert "$work/linux.png" $texts "$work/l.png";
    compare -metric AE "$work/w.png" "$work/l.png" null: 2>&1)
echo "pixels that differ from the Linux build outside the texts: $differ"
[ "$differ" = 0 ] || fail "the picture differs from the Linux build's in $differ pixels"
[ -z "${VARNELLO_SHOTS:-}" ] || cp "$work/windows.png" "$work/linux.png" "$VARNELLO_SHOTS/"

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
settings="$(cat "$app/SAVE_DATA/hour.txt") $(cat "$app/SAVE_DATA/minutes.txt") $(cat "$app/SAVE_DATA/alarm_sound_no.txt")"
[ "$settings" = "07 30 2" ] || fail "the settings files hold $settings, not 07 30 2"
[ -f "$app/ACCESS" ] && [ ! -s "$app/ACCESS" ] || fail "no empty ACCESS beside the program"
[ "$(ls "$app/SAVE_DATA")" = "$(printf 'alarm_sound_no.txt\nhour.txt\nminutes.txt')" ] ||
    fail "SAVE_DATA holds $(ls "$app/SAVE_DATA")"

# A second copy ends at once with -1 and shows nothing; the first lives on.
start_windows
second=$!
wait_exit $second 30 || fail "the second copy did not end"
[ "$exit_status" = 255 ] || fail "the second copy exited with $exit_status"
[ "$(wmctrl -l | grep -c 'VARNELLO VERSION 1.01')" = 1 ] || fail "two windows"
kill -0 $first || fail "the first copy ended when the second started"

# Closing the window ends the program with 0.
wmctrl -ic "$wid"
wait_exit $first 30 || fail "the program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"

# Two copies started at the same moment leave exactly one.
for round in 1 2 3; do
    start_windows
    a=$!
    start_windows
    b=$!
    wid=$(clock_window) || fail "round $round: no window"
    sleep 2
    [ "$(wmctrl -l | grep -c 'VARNELLO VERSION 1.01')" = 1 ] || fail "round $round: two windows"
    wmctrl -ic "$wid"
    wait_exit $a 30 || fail "round $round: a copy did not end"
    status_a=$exit_status
    wait_exit $b 30 || fail "round $round: a copy did not end"
    [ "$(printf '%s\n' "$status_a" "$exit_status" | sort | tr '\n' ' ')" = "0 255 " ] ||
        fail "round $round: the copies exited with $status_a and $exit_status"
done
# However the first copy ends, the next one starts.
start_windows
killed=$!
clock_window >/dev/null || fail "no window before the kill"
kill -9 $killed
wait $killed 2>/dev/null
for i in $(seq 100); do
    wmctrl -l | grep -q 'VARNELLO VERSION 1.01' || break
    sleep 0.1
done
start_windows
after=$!
wid=$(clock_window) || fail "no window after the first copy was killed"
wmctrl -ic "$wid"
wait_exit $after 30 && [ "$exit_status" = 0 ] || fail "the copy after the kill did not end with 0"
echo "Windows checks passed"
