#!/bin/bash
# The window and the life of the program, as a user meets them: the exact
# caption and client size, one copy at a time, exit codes, and a display that
# keeps moving while another window has the focus.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# The program's wall clock is moved so that its minute turns at the real
# second `turn`, once another window has the focus: the picture must still
# change.
fake_clock "$work/clock" 0
env "${fake_clock_env[@]}" "$bin" &
first=$!
wid=$(window_of $first) || fail "no window appeared"

title=$(wmctrl -lp | awk -v p=$first '$3 == p { $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); print }')
[ "$title" = "VARNELLO VERSION 1.01" ] || fail "caption is '$title'"
geometry=$(xwininfo -id "$wid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 640x480 ] || fail "client area is $geometry"
xprop -id "$wid" WM_NORMAL_HINTS | grep -q "minimum size: 640 by 480" || fail "window can be resized smaller"
xprop -id "$wid" WM_NORMAL_HINTS | grep -q "maximum size: 640 by 480" || fail "window can be resized larger"

# Another window takes the focus; the clock's picture still changes when the
# minute turns.
xcalc -geometry +0+0 &
calc_pid=$!
calc_wid=$(window_titled Calculator) || fail "xcalc did not appear"
focus "$wid" || fail "the clock did not take the focus"
turn=$(($(date +%s) + 5))
fake_minute_ends_at $turn
focus "$calc_wid" || fail "xcalc did not take the focus"
sleep 0.5
before=$(import -window "$wid" rgb:- | md5sum)
[ "$(date +%s)" -lt "$turn" ] || fail "the set-up took too long to see the minute turn"
until [ "$(import -window "$wid" rgb:- | md5sum)" != "$before" ]; do
    [ "$(date +%s)" -ge $((turn + 2)) ] && fail "the picture stood still while another window had the focus"
    sleep 0.1
done
kill $calc_pid

# A second copy ends at once with -1 and shows nothing; the first lives on.
timeout 10 "$bin" &
second=$!
wait_exit $second 10 || fail "second copy did not end"
[ "$exit_status" = 255 ] || fail "second copy exited with $exit_status"
kill -0 $first || fail "first copy died when the second started"
[ "$(wmctrl -lp | grep -c 'VARNELLO VERSION 1.01')" = 1 ] || fail "two windows"

# Closing the window ends the program with 0.
wmctrl -ic "$wid"
wait_exit $first 5 || fail "program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"

# A copy killed outright leaves no guard behind.
"$bin" &
killed=$!
window_of $killed >/dev/null || fail "no window after the first copy closed"
kill -9 $killed
wait $killed 2>/dev/null
"$bin" &
third=$!
wid=$(window_of $third) || fail "a killed copy blocked the next start"
wmctrl -ic "$wid"
wait_exit $third 5 || fail "third copy did not end"

# Without a display the program exits with -1 and touches nothing.
empty=$(mktemp -d)
(cd "$empty" && ln -s "$root/IMAGE" IMAGE && ln -s "$root/SOUND" SOUND && env -u DISPLAY "$bin" 2>/dev/null)
rc=$?
[ $rc = 255 ] || fail "without a display the exit status was $rc"
(cd "$empty" && DISPLAY=:4321 "$bin" 2>/dev/null)
rc=$?
[ $rc = 255 ] || fail "with an unreachable display the exit status was $rc"
[ "$(ls -A "$empty" | sort | tr '\n' ' ')" = "IMAGE SOUND " ] || fail "files appeared: $(ls -A "$empty")"
rm -rf "$empty"
echo "window checks passed"
