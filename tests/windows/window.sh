#!/bin/bash
# The Windows build as a user meets it, under wine on a private X server:
# unpacked from its zip, the window with its caption and client size, the
# picture of the Linux build, held keys that save the settings through the
# program's own backslash paths, one copy at a time, and the exit codes;
# a copy unpacked where the user cannot write says so when it would save.
# Usage: window.sh ZIP LINUX_BINARY REPO_ROOT
set -u
zip=$1
linux_bin=$2
root=$3
. "$root/tests/support/lib.sh"
. "$root/tests/windows/clock.sh"
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX names no prepared wine prefix"
# A wine server still up from a run without this X display (the prefix's
# first start, a unit test) would make no window here.
wineserver -k 2>/dev/null
wineserver -w

work=$(mktemp -d)
readonly=$work/readonly
# The read-only folder is a read-only mount of itself for root, whom file
# modes do not stop.
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; wineserver -k 2>/dev/null
    umount "$readonly" 2>/dev/null; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cmake -E chdir "$work" cmake -E tar xf "$zip" || fail "cannot unpack $zip"
app=$work/varnello
[ -f "$app/varnello.exe" ] || fail "no varnello.exe in the zip"

# Settings of an earlier run, read through SAVE_DATA\hour.txt and its kin.
old_settings "$app/SAVE_DATA"

# Runs the program as a double-click would: from its own folder.
start_windows() {
    (cd "$app" && exec wine varnello.exe) &
}

start_windows
first=$!
wid=$(clock_window) || fail "no window appeared"
caption=$(wmctrl -l | awk -v w="$wid" '$1 == w { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }')
[ "$caption" = "$title" ] || fail "caption is '$caption'"
geometry=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 640x480 ] || fail "client area is $geometry"
wait_drawn "$wid" || fail "the window shows no picture"

# The picture of the Linux build in the same minute, with the same settings.
same_picture "$wid" "$linux_bin" "$app/SAVE_DATA" "$work"
echo "pixels that differ from the Linux build outside the texts: $differ"
[ "$differ" = 0 ] || fail "the picture differs from the Linux build's in $differ pixels"
[ -z "${VARNELLO_SHOTS:-}" ] || cp "$work/windows.png" "$work/linux.png" "$VARNELLO_SHOTS/"

# 06:29 and CALLING become 07:30 and SIREN; Enter saves them beside the
# program.
set_alarm_0730_siren "$wid" "$app/SAVE_DATA"
saved_0730_siren "$app/SAVE_DATA"

# A second copy ends at once with -1 and shows nothing; the first lives on.
start_windows
second=$!
wait_exit $second 30 || fail "the second copy did not end"
[ "$exit_status" = 255 ] || fail "the second copy exited with $exit_status"
[ "$(clock_windows)" = 1 ] || fail "two windows"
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
    [ "$(clock_windows)" = 1 ] || fail "round $round: two windows"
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
    [ "$(clock_windows)" = 0 ] && break
    sleep 0.1
done
start_windows
after=$!
wid=$(clock_window) || fail "no window after the first copy was killed"
wmctrl -ic "$wid"
wait_exit $after 30 && [ "$exit_status" = 0 ] || fail "the copy after the kill did not end with 0"

# Unpacked where the user cannot write: the settings of an earlier run are
# read, Enter arms all the same, one line says that nothing is saved, and
# nothing is written.
mkdir "$readonly"
cmake -E chdir "$readonly" cmake -E tar xf "$zip" || fail "cannot unpack $zip"
old_settings "$readonly/varnello/SAVE_DATA"
listing() { (cd "$readonly" && find . -printf '%p %s %T@\n' | LC_ALL=C sort); }
before=$(listing)
if [ "$(id -u)" = 0 ]; then
    mount --bind "$readonly" "$readonly" && mount -o remount,bind,ro "$readonly" || fail "cannot mount $readonly read-only"
else
    chmod -R a-w "$readonly"
fi
(cd "$readonly/varnello" && exec wine varnello.exe 2>"$work/readonly.err") &
clock=$!
wid=$(clock_window) || fail "read-only: no window appeared"
wait_drawn "$wid" || fail "read-only: the window shows no picture"
set_alarm_0730_siren "$wid"
line="varnello: not saving the settings: $(winepath -w "$readonly/varnello" 2>/dev/null) is a folder this user cannot write to"
for _ in $(seq 50); do
    grep -q "not saving" "$work/readonly.err" && break
    sleep 0.1
done
[ "$(tr -d '\r' <"$work/readonly.err")" = "$line" ] || fail "read-only: the clock said '$(cat "$work/readonly.err")'"
[ "$(listing)" = "$before" ] || fail "read-only: the clock wrote $(diff <(echo "$before") <(listing))"
wmctrl -ic "$wid"
wait_exit $clock 30 && [ "$exit_status" = 0 ] || fail "read-only: the clock did not end with 0"
echo "Windows checks passed"
