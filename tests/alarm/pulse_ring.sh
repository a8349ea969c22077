#!/bin/bash
# The alarm through a real sound server that goes away, as the clock's user
# meets it: armed for 07:30 a few seconds before, with the server's null
# sink recorded. SERVER is "pulseaudio", a PulseAudio server; or a PipeWire
# session as on a Debian desktop, "pipewire-pulse" through its PulseAudio
# server (SDL's default driver) or "pipewire-native" through SDL's own
# PipeWire driver. SCENARIO is one of
#   restart_before   the server restarts 6 s before the minute: the alarm
#                    is heard within 1 s of the minute;
#   restart_ringing  the server is killed and restarted while the alarm
#                    rings: heard again within 3 s of the new server answering;
#   absent           the server ends 6 s before the minute and comes back
#                    4 s after it: heard within 3 s of its return, and the
#                    clock said once on stderr that it could not be heard;
#   early_key        no server yet when the clock starts and Enter sounds
#                    (the clock falls back to another driver); the server
#                    starts 15 s before the minute: the alarm is heard
#                    within 1 s of the minute.
# Each time Escape silences it. Usage: pulse_ring.sh BIN ROOT SERVER SCENARIO
set -u
bin=$1
root=$2
server=$3
scenario=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$root/tests/support/lib.sh"
needs_root "to run the sound server as another user"
# kind: the lib.sh functions and variables of the server, kind_prepare...
case $server in
pulseaudio) kind=pulse driver=() ;;
pipewire-pulse) kind=pipewire driver=() ;;
pipewire-native) kind=pipewire driver=(SDL_AUDIODRIVER=pipewire) ;;
*) fail "no server $server" ;;
esac
declare -n server_env=${kind}_env server_up=${kind}_up

top=$(mktemp -d)
chmod 755 "$top"
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$top"' EXIT
${kind}_prepare "$top/server"

mkdir "$top/work"
cd "$top/work" || exit 1
ln -s "$root/IMAGE" IMAGE
mkdir SAVE_DATA
# COMMIT and CANCEL short, so that silence follows them soon.
tone_sounds 0.1
saved_settings 07 30 0
chown -R "${PULSE_USER:-nobody}" "$top/work"

# Each server's sink is recorded on its own; the recorders start first.
recorders=""
if [ "$scenario" != early_key ]; then
    start_recorder "$top/pipe1" "$top/rec1.raw" "$top/rec1.log"
    recorders=$recorder
    ${kind}_start
    ${kind}_listen "$top/pipe1"
fi

# The clock's wall clock stands minutes before 07:30:00 UTC until the
# arming moves it so that the minute falls at the real second `boundary`,
# `ahead` seconds later; the first thing the scenario does, `first`
# seconds before the minute, must come after the arming.
case $scenario in
restart_ringing) ahead=4 first=1 ;;
early_key) ahead=17 first=15 ;;
*) ahead=8 first=6 ;;
esac
fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$top/clock" $((fake_boundary - 300 - $(date +%s)))
"${server_env[@]}" "${driver[@]}" TZ=UTC "${fake_clock_env[@]}" "$bin" 2>"$top/clock.err" &
pid=$!
wid=$(window_of $pid) || fail "no window appeared: $(cat "$top/clock.err")"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"
boundary=$(($(date +%s) + ahead))
fake_clock_align "$fake_boundary" "$boundary"
hold_key Return
[ "$(date +%s)" -lt $((boundary - first)) ] || fail "arming took too long to test the minute"

at() {
    while [ "$(date +%s)" -lt "$1" ]; do sleep 0.02; done
}
# The server goes with signal $1 and comes back $2 seconds later; the new
# server's sink is recorded apart, so that server_up times what it plays.
restart() {
    start_recorder "$top/pipe2" "$top/rec2.raw" "$top/rec2.log"
    recorders="$recorders $recorder"
    ${kind}_stop "$1"
    sleep "$2"
    ${kind}_start
    ${kind}_listen "$top/pipe2"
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
    ${kind}_start
    ${kind}_listen "$top/pipe2"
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
${kind}_stop
kill $recorders
wait $recorders
python3 "$here/pulse_ring.py" "$scenario" "$boundary" "$server_up" "$escape" "$top" || fail "captured sound"
echo "$server $scenario checks passed"
