#!/bin/bash
# The ringing clock asks for attention behind another window, keeps asking
# once it has the focus, and stops asking at Escape. The program's wall clock
# is moved at the arming so that the alarm minute comes 5 s later.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

saved_settings 07 30 0

urgent() { xprop -id "$1" WM_HINTS | grep -q "urgency hint bit is set"; }
demands() { xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_DEMANDS_ATTENTION; }

fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$work/clock" $((fake_boundary - 300 - $(date +%s)))
env TZ=UTC SDL_AUDIODRIVER=dummy "${fake_clock_env[@]}" "$bin" &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"
sleep 0.5
boundary=$(($(date +%s) + 5))
fake_clock_align "$fake_boundary" "$boundary"
# A starved frame can miss a short hold; Enter arms once however long held.
hold_key Return 0.3
sleep 0.3
[ -f ACCESS ] || fail "Enter did not arm the alarm"

xcalc -geometry +0+0 2>/dev/null &
calc_pid=$!
calc_wid=$(window_titled Calculator) || fail "xcalc did not appear"
focus "$calc_wid" || fail "cannot focus xcalc"
[ "$(date +%s)" -lt $((boundary - 1)) ] || fail "the set-up took too long to see the minute come"
urgent "$wid" && fail "the clock asked for attention before its minute"

# From the minute on, within a second of it.
until urgent "$wid"; do
    [ "$(date +%s)" -ge $((boundary + 1)) ] && fail "the ringing clock did not ask for attention"
    sleep 0.05
done
[ "$(date +%s)" -ge "$boundary" ] || fail "the clock asked for attention before its minute"
until demands "$wid"; do
    [ "$(date +%s)" -ge $((boundary + 1)) ] &&
        fail "the window manager does not show that the clock demands attention"
    sleep 0.05
done

focus "$wid" || fail "cannot focus the ringing clock"
sleep 0.5
urgent "$wid" || fail "the clock stopped asking for attention when it took the focus"

hold_key Escape 0.3
for _ in $(seq 20); do
    urgent "$wid" || break
    sleep 0.05
done
urgent "$wid" && fail "the clock still asks for attention after Escape"
demands "$wid" && fail "the window manager still shows the clock as demanding attention"

kill $calc_pid
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
echo "attention checks passed"
