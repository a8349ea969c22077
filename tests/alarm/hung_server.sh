#!/bin/bash
# The sound session hangs while the alarm rings, through a PipeWire session
# of the test's own and SDL's default driver (pipewire-pulse): FAULT is
#   wireplumber_killed  the session manager is killed, and streams stall;
#   pulse_stopped       pipewire-pulse is stopped (SIGSTOP) and answers
#                       nothing.
# Escape must still stop the alarm (the window stops asking for attention),
# the window's close must end the clock within a second with 0, and the
# guard must go with it: a new copy starts, draws and ends at its close as
# the first did, the session still hung. Usage: hung_server.sh BIN ROOT FAULT
set -u
bin=$1
root=$2
fault=$3
. "$root/tests/support/lib.sh"
needs_root "to run the sound server as another user"

top=$(mktemp -d)
chmod 755 "$top"
stopped=""
trap '[ -n "$stopped" ] && kill -CONT $stopped; kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$top"' EXIT
pipewire_prepare "$top/server"
mkdir "$top/work"
cd "$top/work" || exit 1
ln -s "$root/IMAGE" IMAGE
tone_sounds 0.1
saved_settings 07 30 0
chown -R "${PULSE_USER:-nobody}" "$top/work"
pipewire_start
read -r _ wireplumber pulse <<<"$pw_pids"

urgent() { xprop -id "$1" WM_HINTS | grep -q "urgency hint bit is set"; }
now() { date +%s.%N; }
ms_since() { awk -v t="$(now)" -v since="$1" 'BEGIN { printf "%d", (t - since) * 1000 }'; }

# The clock's wall clock stands minutes before 07:30:00 UTC until the arming
# moves it so that the minute falls at the real second `boundary`.
fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$top/clock" $((fake_boundary - 300 - $(date +%s)))
"${pipewire_env[@]}" TZ=UTC "${fake_clock_env[@]}" "$bin" 2>"$top/clock.err" &
pid=$!
wid=$(window_of $pid) || fail "no window appeared: $(cat "$top/clock.err")"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"
boundary=$(($(date +%s) + 4))
fake_clock_align "$fake_boundary" "$boundary"
hold_key Return 0.3
for _ in $(seq 100); do
    urgent "$wid" && break
    sleep 0.05
done
urgent "$wid" || fail "the alarm did not ring"
[ -n "$(pipewire_streams)" ] || fail "the ringing clock has no stream"

case $fault in
wireplumber_killed) kill -KILL "$wireplumber" ;;
pulse_stopped)
    kill -STOP "$pulse"
    stopped=$pulse
    ;;
*) fail "no fault $fault" ;;
esac
# The ring goes on meanwhile; the clock finds its device stalled after a
# second and tries to close it.
sleep 2
for _ in 1 2 3; do
    hold_key Escape 0.3
    for _ in $(seq 20); do
        urgent "$wid" || break
        sleep 0.05
    done
    urgent "$wid" || break
done
urgent "$wid" && fail "Escape did not stop the alarm"
sleep 1
closed=$(now)
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "the clock did not end after its window was closed: $(cat "$top/clock.err")"
took=$(ms_since "$closed")
echo "$fault: the clock ended $took ms after the close"
[ "$exit_status" = 0 ] || fail "the close gave $exit_status: $(cat "$top/clock.err")"
[ "$took" -le 1000 ] || fail "the close took $took ms"

"${pipewire_env[@]}" "$bin" 2>"$top/next.err" &
next=$!
next_wid=$(window_of $next) || fail "the next copy did not start: $(cat "$top/next.err")"
grep -q "already running" "$top/next.err" && fail "the next copy found the guard held"
# Its start waits on nothing of the session's: its window closes as the
# first one's did.
wait_drawn "$next_wid" || fail "the next copy drew nothing"
closed=$(now)
wmctrl -ic "$next_wid"
wait_exit $next 5 || fail "the next copy did not end after its window was closed: $(cat "$top/next.err")"
took=$(ms_since "$closed")
echo "$fault: the next copy ended $took ms after the close"
[ "$exit_status" = 0 ] || fail "closing the next copy gave $exit_status: $(cat "$top/next.err")"
[ "$took" -le 1000 ] || fail "the next copy's close took $took ms"
echo "$fault: hung sound session checks passed"
