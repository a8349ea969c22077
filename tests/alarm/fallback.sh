#!/bin/bash
# The alarm with its chosen sound broken: the first alarm sound, chosen in
# the settings, is an MP3 of garbage. The clock names that file once on
# standard error at start-up, and at the alarm minute the next alarm sound
# loops until Escape. The program runs with the disk audio driver, and the
# captured sound is checked against the decoded alarm sounds.
set -u
bin=$1
root=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

ln -s "$root/IMAGE" IMAGE
tone_sounds
printf 'garbage%.0s' $(seq 600) >SOUND/calling.mp3

# Settings of an earlier run: 07:30 and the first sound.
saved_settings 07 30 0

now() { date +%s.%N; }
event() { echo "$1 $2" >>events; }

# The program's wall clock stands minutes before 07:30:00 UTC until each
# arming moves it so that the minute comes 5 s later, at a known real time.
fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$work/clock" $((fake_boundary - 300 - $(date +%s)))

# The disk driver writes into a FIFO (fd 3) that the recorder reads.
start_recorder pipe out.raw writes
env TZ=UTC SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "${fake_clock_env[@]}" "$bin" >/dev/null 2>err 3>pipe &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"
sleep 0.5
# Arming saves the settings and writes ACCESS; a starved frame can miss a
# short hold, so it is held again until it took.
for _ in 1 2 3; do
    boundary=$(($(date +%s) + 5))
    fake_clock_align "$fake_boundary" "$boundary"
    event boundary "$boundary"
    event arm "$(now)"
    hold_key Return
    sleep 0.3
    [ -f ACCESS ] && break
done
[ -f ACCESS ] || fail "the clock did not arm"
[ "$(date +%s)" -lt $((boundary - 2)) ] || fail "arming took too long to test the minute"

while [ "$(date +%s)" -lt $((boundary + 3)) ]; do sleep 0.1; done
event escape "$(now)"
hold_key Escape
sleep 0.5
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
kill $recorder
wait $recorder

# SDL's disk driver says on standard error where it writes, and the ringing
# clock that it has no session bus for a notification.
said=$(grep -v -e '^CRITICAL: ' -e 'no desktop notification' err)
expected='varnello: cannot load SOUND/calling.mp3: '
[ "$(echo "$said" | wc -l)" = 1 ] && [ "${said:0:${#expected}}" = "$expected" ] &&
    [ ${#said} -gt ${#expected} ] || fail "standard error does not name the broken sound once: $said"
echo "standard error: $said"
python3 "$here/fallback_audio.py" out.raw writes events SOUND || fail "captured sound"
echo "fallback checks passed"
