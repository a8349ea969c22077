#!/bin/bash
# Another X client takes the ringing clock's window away: destroys it, or
# kills the clock's connection as xkill does. The clock either shows its
# window again with the alarm still ringing, where Escape stops it, or ends
# as a close would, with 0, one line that the display went away and the way
# free for the next copy. The sound is captured through the disk driver and
# checked by its numbers; the new window asks for attention as the old one
# did until Escape. The X server killed under an armed or idle clock ends
# it the same way, each on a server of its own.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
title="VARNELLO VERSION 1.01"
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")

# On a server of its own ($3 = server_killed): the server is killed under
# a clock that is armed or not ($4): one line, status 0.
if [ "${3:-}" = server_killed ]; then
    work=$(make_workdir "$root")
    cd "$work" || exit 1
    trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
    saved_settings 07 30 0
    SDL_AUDIODRIVER=dummy "$bin" 2>err &
    pid=$!
    wid=$(window_of $pid) || fail "server killed, $4: no window appeared"
    wait_drawn "$wid" || fail "server killed, $4: the clock drew nothing"
    expected=$gone_line
    if [ "$4" = armed ]; then
        focus "$wid" || fail "server killed, armed: cannot focus the clock"
        hold_key Return 0.3
        for _ in $(seq 20); do
            [ -f ACCESS ] && break
            sleep 0.05
        done
        [ -f ACCESS ] || fail "server killed, armed: Enter did not arm the alarm"
        expected="$gone_line, and the armed alarm with it"
    fi
    kill -KILL "$XVFB_PID"
    wait_exit $pid 5 || fail "server killed, $4: the clock lives on without its server"
    [ "$exit_status" = 0 ] || fail "server killed, $4: the clock ended with $exit_status: $(cat err)"
    [ "$(cat err)" = "$expected" ] || fail "server killed, $4: the clock said: $(cat err)"
    echo "server killed, $4: ended with 0 and said: $(cat err)"
    exit 0
fi

work=$(mktemp -d)
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ln -s "$root/IMAGE" IMAGE
tone_sounds
saved_settings 07 30 0

for state in armed idle; do
    "$root/tests/support/x11-run.sh" --wm "$self" "$bin" "$root" server_killed $state 2>"killed.$state" ||
        fail "server killed, $state: $(grep -v Killed "killed.$state")"
done

now() { date +%s.%N; }
ms_since() { awk -v t="$(now)" -v since="$1" 'BEGIN { printf "%d", (t - since) * 1000 }'; }
fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)

urgent() { xprop -id "$1" WM_HINTS | grep -q "urgency hint bit is set"; }
destroy() { python3 "$root/tests/support/xprobe.py" destroy "$1" >/dev/null; }
kill_client() { xkill -id "$1" >/dev/null; }

# Waits until process $1 sleeps in poll with a time limit of at least $2 ms,
# or with none when $2 is -1: 1 when it does not within 5 s.
in_poll() {
    local call limit
    for _ in $(seq 100); do
        read -r call _ _ limit _ <"/proc/$1/syscall" 2>/dev/null
        if [ "$call" = 7 ] && [ "$2" = -1 ]; then
            [ "$limit" = 0xffffffffffffffff ] && return 0
        elif [ "$call" = 7 ] && [ "$limit" != 0xffffffffffffffff ]; then
            [ $((limit)) -ge "$2" ] && return 0
        fi
        sleep 0.05
    done
    return 1
}

# A window of process $1 other than $2, once the window manager shows it.
other_window_of() {
    local id owner
    for _ in $(seq 100); do
        while read -r id _ owner _; do
            [ "$owner" = "$1" ] && [ $((id)) != $(($2)) ] && echo "$id" && return 0
        done < <(wmctrl -lp)
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# how | what takes the window | what the clock must do: "again" or "end"
# (the lines it says besides that it has no session bus for a notification)
cases=(
    "destroy|destroy|again|"
    "xkill|kill_client|end|$gone_line, and the ringing alarm with it"
)
for case in "${cases[@]}"; do
    IFS='|' read -r how take expect said <<<"$case"
    rm -f ACCESS events
    # The alarm minute comes some 10 s after the start.
    boundary=$(($(date +%s) + 10))
    start_recorder "pipe.$how" "out.$how.raw" "log.$how"
    TZ=UTC SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 \
        LD_PRELOAD=$faketime_lib FAKETIME="$(printf '%+d' $((fake_boundary - boundary)))" \
        FAKETIME_DONT_FAKE_MONOTONIC=1 "$bin" 3>"pipe.$how" 2>"err.$how" &
    pid=$!
    wid=$(window_of $pid) || fail "$how: no window appeared"
    focus "$wid" || fail "$how: cannot focus the clock"
    wait_drawn "$wid" || fail "$how: the clock drew nothing"
    # A starved frame can miss a short hold; Enter arms once however long held.
    hold_key Return 0.3
    sleep 0.3
    [ -f ACCESS ] || fail "$how: Enter did not arm the alarm"
    [ "$(date +%s)" -lt "$boundary" ] || fail "$how: arming took too long to see the minute come"
    while [ "$(date +%s)" -lt $((boundary + 1)) ]; do sleep 0.05; done
    gone=$(now)
    echo "gone $gone" >>events
    $take "$wid"
    if [ "$expect" = again ]; then
        new=$(other_window_of $pid "$wid") || fail "$how: the clock showed no window again: $(cat "err.$how")"
        echo "$how: a new window after $(ms_since "$gone") ms"
        [ "$(wmctrl -l | grep -c "$title")" = 1 ] || fail "$how: $(wmctrl -l | grep -c "$title") windows"
        focus "$new" || fail "$how: cannot focus the new window"
        wait_drawn "$new" || fail "$how: the new window shows nothing"
        urgent "$new" || fail "$how: the new window does not ask for attention"
        sleep 1
        # The clock stops asking for attention as it stops the ring; a
        # starved frame can miss a hold, so Escape is held again then.
        for _ in 1 2 3; do
            echo "escape $(now)" >>events
            hold_key Escape 0.3
            for _ in $(seq 20); do
                urgent "$new" || break
                sleep 0.05
            done
            urgent "$new" || break
        done
        urgent "$new" && fail "$how: Escape did not stop the alarm"
        sleep 1
        wmctrl -ic "$new"
        wait_exit $pid 5 || fail "$how: the clock did not end when its new window was closed"
        [ "$exit_status" = 0 ] || fail "$how: closing the new window gave $exit_status"
    else
        wait_exit $pid 5 || fail "$how: the clock lives on without its window"
        echo "$how: ended after $(ms_since "$gone") ms"
        [ "$exit_status" = 0 ] || fail "$how: the clock ended with $exit_status: $(cat "err.$how")"
        SDL_AUDIODRIVER=dummy "$bin" 2>next.err &
        next=$!
        next_wid=$(window_of $next) || fail "$how: the next copy did not start: $(cat next.err)"
        wmctrl -ic "$next_wid"
        wait_exit $next 5 || fail "$how: the next copy did not end"
    fi
    # The disk driver announces itself, and the ringing clock that it has no
    # session bus for a notification; the clock must say nothing else.
    [ "$(grep "^varnello:" "err.$how" | grep -v "no desktop notification")" = "$said" ] ||
        fail "$how: the clock said: $(cat "err.$how")"
    kill $recorder
    wait $recorder
    SUPPORT=$root/tests/support python3 - "out.$how.raw" "log.$how" events "$expect" <<'PY' || fail "$how: captured sound"
import os, sys
sys.path.insert(0, os.environ["SUPPORT"])
from capture import LOUD, QUIET, RATE, Capture, peak, report
raw, log, events_path, expect = sys.argv[1:]
events = dict((n, float(v)) for n, v in (line.split() for line in open(events_path)))
cap = Capture(raw, log)
c = cap.left
failures = []
gone = cap.frame_at(events["gone"])
if peak(c, gone - RATE // 2, gone) < LOUD:
    failures.append("the alarm was not ringing when the window was taken")
if expect == "again":
    escape = cap.frame_at(events["escape"])
    block = RATE // 10
    silent = [b for b in range(gone, escape - block, block) if peak(c, b, b + block) < LOUD]
    print("ringing from the window's loss to Escape: %.1f s, %d silent tenths" %
          ((escape - gone) / RATE, len(silent)))
    if silent:
        failures.append("the ring paused %d times after the window was taken" % len(silent))
    after = escape + RATE // 2
    if len(c) <= after or peak(c, after, len(c)) >= QUIET:
        failures.append("the alarm still rang half a second after Escape")
report(failures)
PY
    echo "$how: the clock did what it must: $expect"
done
# Minimised and left alone, the clock draws nothing and sleeps until its
# minute turns, here some 40 s away: the server's word of the window's end
# must do all the same.
SDL_AUDIODRIVER=dummy LD_PRELOAD=$faketime_lib FAKETIME=$(minute_turns_at $(($(date +%s) + 40))) \
    FAKETIME_DONT_FAKE_MONOTONIC=1 "$bin" 2>err.idle &
pid=$!
wid=$(window_of $pid) || fail "idle: no window appeared"
wait_drawn "$wid" || fail "idle: the clock drew nothing"
xdotool windowminimize --sync "$wid" || fail "idle: cannot minimise the clock"
in_poll $pid 1000
gone=$(now)
destroy "$wid"
new=$(other_window_of $pid "$wid") || fail "idle: the minimised clock showed no window again"
echo "idle: a new window after $(ms_since "$gone") ms"
wmctrl -ic "$new"
wait_exit $pid 5 || fail "idle: the clock did not end when its new window was closed"

# Last, as it takes the server away: the server goes while the clock
# closes, as at the end of a session. Held still, the server keeps the close
# waiting for its answer (the clock's thread in poll without a time limit)
# until it is killed; the clock must end with 0, not spin on.
SDL_AUDIODRIVER=dummy "$bin" 2>err.server &
pid=$!
wid=$(window_of $pid) || fail "server: no window appeared"
wait_drawn "$wid" || fail "server: the clock drew nothing"
kill -STOP "$XVFB_PID"
kill -TERM $pid
in_poll $pid -1
kill -KILL "$XVFB_PID"
wait_exit $pid 5 || fail "server: the clock lives on after its server went as it closed"
[ "$exit_status" = 0 ] || fail "server: the clock ended with $exit_status: $(cat err.server)"
echo "window-gone checks passed"
