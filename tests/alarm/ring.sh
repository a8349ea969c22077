#!/bin/bash
# The alarm as a user meets it: set 07:30 and the siren with the keys, arm
# some seconds before the minute, let it ring behind another window, stop it
# with Escape, then hold Up on the hour for a second. The program runs with
# the disk audio driver, and the captured sound is checked against the
# decoded alarm sounds; the ring-start and Escape delays are printed.
set -u
bin=$1
root=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
cd "$work" || exit 1
# SIGKILL: a clock stuck before its window shows ignores SIGTERM (SDL turns it
# into a quit event that nobody reads yet).
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

ln -s "$root/IMAGE" IMAGE
tone_sounds

# Settings of an earlier run: 06:29 and the first sound.
saved_settings 06 29 0

now() { date +%s.%N; }
event() { echo "$1 $2" >>events; }
hold() { hold_key "$@"; sleep 0.25; }
settings() { echo "$(cat SAVE_DATA/hour.txt) $(cat SAVE_DATA/minutes.txt) $(cat SAVE_DATA/alarm_sound_no.txt)"; }
# The program's wall clock stands minutes before 07:30:00 UTC while the
# keys set the alarm; just before each arming it moves so that the minute
# comes 7 s later, at a known real time: the last arming's counts. The
# clock runs at real speed from there.
fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$work/clock" $((fake_boundary - 300 - $(date +%s)))
# Logged once the key is up: the COMMIT sound has started by then.
arm() {
    boundary=$(($(date +%s) + 7))
    fake_clock_align "$fake_boundary" "$boundary"
    event boundary "$boundary"
    hold_key Return
    echo "arm $(now)" >>events
    sleep 0.25
}
event sound_no 2

# The disk driver writes into a FIFO (fd 3) that the recorder reads.
start_recorder pipe out.raw writes
env TZ=UTC SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "${fake_clock_env[@]}" "$bin" 3>pipe &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"
sleep 0.5

hold Right             # to the hour
hold Up                # 06 -> 07
hold Right             # to the minutes
hold Up 0.045          # 29 -> 30
hold Left
hold Left
hold Down              # to the sound row
hold Right             # to the sound, preview of CALLING
hold Down              # CALLING -> SIREN, preview of SIREN
arm
# A starved frame can miss a short hold; arming shows what the clock holds,
# and the difference is made up step by step from the time label.
for attempt in 1 2 3; do
    [ "$(settings)" = "07 30 2" ] && break
    echo "attempt $attempt set $(settings), correcting" >&2
    hold Escape
    hold Left; hold Left; hold Up
    read -r h m n <<<"$(settings)"
    hold Right
    for _ in $(seq $(( (7 - 10#$h + 24) % 24 ))); do hold Up; done
    hold Right
    for _ in $(seq $(( (30 - 10#$m + 60) % 60 ))); do hold Up 0.045; done
    hold Left; hold Left; hold Down; hold Right
    for _ in $(seq $(( (2 - n + 3) % 3 ))); do hold Up; done
    arm
done
[ "$(settings)" = "07 30 2" ] || fail "the settings files hold $(settings), not 07 30 2"
[ -f ACCESS ] && [ ! -s ACCESS ] || fail "no empty ACCESS file"
[ "$(date +%s)" -lt $((boundary - 3)) ] || fail "setting the alarm took too long to test the minute"

# Another window takes the focus before the minute and keeps it (xcalc, as
# xclock never takes the focus).
xcalc -geometry +0+0 2>/dev/null &
other_pid=$!
other_wid=$(window_titled Calculator) || fail "xcalc did not appear"
focus "$other_wid" || fail "cannot focus xcalc"
event focus_other_from "$(now)"
while [ "$(date +%s)" -lt $((boundary + 2)) ]; do sleep 0.1; done
[ "$(xdotool getactivewindow)" = "$((other_wid))" ] || fail "xcalc lost the focus"
event focus_other_until "$(now)"

kill $other_pid
focus "$wid" || fail "cannot focus the clock again"
sleep 0.5
event escape "$(now)"
hold Escape

# The cursor is still on the sound; back to the hour and hold Up for 1 s.
sleep 0.3
event hold_navigation "$(now)"
hold Left
hold Up
hold Right
hold_start=$(now)
event hold_start "$hold_start"
hold_key Up 1.0
# The key was held at most as long as xdotool ran, which a loaded machine
# stretches: a step each 117 ms fits one more step then.
held=$(awk -v from="$hold_start" -v to="$(now)" 'BEGIN { print to - from }')
sleep 0.25
event hold_end "$(now)"
hold Return
hour=$(cat SAVE_DATA/hour.txt)
steps=$(( (10#$hour - 7 + 24) % 24 ))
most=$(awk -v held="$held" 'BEGIN { print 1 + int(held / 0.117) }')
echo "held Up for 1 s (at most $held s) at the hour: $steps steps"
event held_steps "$steps"
[ "$steps" -le "$most" ] || fail "the hour stepped $steps times in $held s, faster than once per 117 ms"
[ "$steps" -ge 5 ] || fail "the hour stepped only $steps times in 1 s"

wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
kill $recorder
wait $recorder

python3 "$here/ring_audio.py" out.raw writes events SOUND || fail "captured sound"
echo "alarm checks passed"
