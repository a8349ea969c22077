#!/bin/bash
# The alarm through a PipeWire session that goes away, as on a Debian
# desktop: BACKEND "pulse" is SDL's default, the PulseAudio protocol served
# by pipewire-pulse; "native" is SDL's own PipeWire driver. The scenarios
# and the checks of what is heard are those of pulse_ring.sh.
# Usage: pipewire_ring.sh BIN ROOT BACKEND SCENARIO
set -u
bin=$1
root=$2
backend=$3
scenario=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$root/tests/support/lib.sh"
needs_root "to run the sound servers as another user"
case $backend in
pulse) driver=() ;;
native) driver=(SDL_AUDIODRIVER=pipewire) ;;
*) fail "no backend $backend" ;;
esac

top=$(mktemp -d)
chmod 755 "$top"
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$top"' EXIT
pipewire_prepare "$top/pw"

mkdir "$top/work"
cd "$top/work" || exit 1
ln -s "$root/IMAGE" IMAGE
mkdir SAVE_DATA
tone_sounds 0.1
printf 07 >SAVE_DATA/hour.txt
printf 30 >SAVE_DATA/minutes.txt
printf 0 >SAVE_DATA/alarm_sound_no.txt
chown -R "${PULSE_USER:-nobody}" "$top/work"

recorders=""
if [ "$scenario" != early_key ]; then
    start_recorder "$top/pipe1" "$top/rec1.raw" "$top/rec1.log"
    recorders=$recorder
    pipewire_start
    pipewire_listen "$top/pipe1"
fi

# The clock's wall clock stands minutes before 07:30:00 UTC until the
# arming moves it so that the minute falls at the real second `boundary`,
# `ahead` seconds later.
fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$top/clock" $((fake_boundary - 300 - $(date +%s)))
"${pw_env[@]}" "${driver[@]}" TZ=UTC "${fake_clock_env[@]}" "$bin" 2>"$top/clock.err" &
pid=$!
wid=$(window_of $pid) || fail "no window appeared: $(cat "$top/clock.err")"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"
case $scenario in
restart_ringing) ahead=4 ;;
early_key) ahead=17 ;;
*) ahead=8 ;;
esac
boundary=$(($(date +%s) + ahead))
fake_clock_align "$fake_boundary" "$boundary"
hold_key Return
[ "$(date +%s)" -lt $((boundary - ahead + 2)) ] || fail "arming took too long to test the minute"

at() {
    while [ "$(date +%s)" -lt "$1" ]; do sleep 0.02; done
}
# The servers go with signal $1 and come back $2 seconds later; the new
# servers' sink is recorded apart, so that pw_up times what it plays.
restart() {
    start_recorder "$top/pipe2" "$top/rec2.raw" "$top/rec2.log"
    recorders="$recorders $recorder"
    pipewire_stop "$1"
    sleep "$2"
    pipewire_start
    pipewire_listen "$top/pipe2"
}
case $scenario in
restart_before)
    at $((boundary - 6))
    restart TERM 0.5
    at $((boundary + 3))
    ;;
restart_ringing)
    at $((boundary + 2))
    restart KILL 0.5
    sleep 4
    ;;
absent)
    at $((boundary - 6))
    restart TERM $((boundary + 4 - $(date +%s)))
    sleep 4
    ;;
early_key)
    at $((boundary - 15))
    start_recorder "$top/pipe2" "$top/rec2.raw" "$top/rec2.log"
    recorders=$recorder
    pipewire_start
    pipewire_listen "$top/pipe2"
    at $((boundary + 3))
    ;;
*)
    fail "no scenario $scenario"
    ;;
esac
escape=$(python3 "$root/tests/support/xprobe.py" key Escape 0.08) || fail "cannot press Escape"
sleep 1.5
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
pipewire_stop
kill $recorders
wait $recorders
python3 "$here/pulse_ring.py" "$scenario" "$boundary" "$pw_up" "$escape" "$top" || fail "captured sound"
echo "$backend $scenario checks passed"
