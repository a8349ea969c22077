#!/bin/bash
# A simulated day of the clock under libfaketime at sixty times real speed:
# armed for the next hour at 07:29, rung at each half hour, stopped with
# Escape after five minutes and armed again an hour later with Up and Enter,
# 24 times (some 25 real minutes). The sound goes through SDL's disk driver
# into a pipe, where only its loudness is kept. At the end it says whether
# each hour rang at its minute, stopped at Escape and stayed silent between,
# whether each arming saved the next hour, and the clock's resident memory,
# open files and threads at the start and at the end. Its CPU share means
# nothing here: faked sleeps are sixty times shorter.
# Usage: tools/soak.sh [HOURS]   (run by hand, not by ctest)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" != --inside ]; then
    exec "$root/tests/support/x11-run.sh" --wm "$0" --inside "$@"
fi
hours=${2:-24}
. "$root/tests/support/lib.sh"
rate=60

work=$(make_workdir "$root")
cd "$work"
trap 'kill -9 $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir SAVE_DATA
printf 07 >SAVE_DATA/hour.txt
printf 30 >SAVE_DATA/minutes.txt
printf 2 >SAVE_DATA/alarm_sound_no.txt

# The loudest sample of each block the driver writes, with the real time it
# came: "time peak" lines.
mkfifo out.raw
python3 -c '
import array, sys, time
with open("out.raw", "rb") as pipe, open("levels", "w") as out:
    while True:
        block = pipe.read(2048)
        if not block:
            break
        samples = array.array("h", block[:len(block) // 2 * 2])
        out.write("%.3f %d\n" % (time.time(), max(max(samples), -min(samples))))
' &

now() { date +%s.%N; }
event() { echo "$1 $(now)" >>events; }
press() {
    hold_key "$@"
    sleep 0.25
}
snapshot() {
    echo "$1: resident $(awk '/VmRSS/ { printf "%.1f MB", $2 / 1024 }' /proc/$pid/status)," \
        "peak $(awk '/VmHWM/ { printf "%.1f MB", $2 / 1024 }' /proc/$pid/status)," \
        "open files $(ls /proc/$pid/fd | wc -l), threads $(awk '/Threads/ { print $2 }' /proc/$pid/status)"
}

# The disk driver waits one buffer's time between writes; told in faked
# milliseconds, that keeps the sound at its real pace.
start=$(date +%s.%N)
TZ=UTC LD_PRELOAD=$faketime_lib FAKETIME="@2026-12-15 07:29:00 x$rate" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw SDL_DISKAUDIODELAY=$((512 * 1000 * rate / 44100)) \
    "$root/build/varnello" >/dev/null 2>err &
pid=$!
# Arms the alarm for hour $1 as a user would with the cursor on the hour:
# Escape, Up, Enter. The clock polls held keys, and a frame that a busy
# machine starves can miss a short hold (Escape and Enter are held longer,
# as holding them does no more). The saved hour tells; a missed step is made
# up with the cursor put back on the hour, and counted.
repeats=0
rearm() {
    local want=$1 have
    press Escape 0.3
    press Up
    press Return 0.3
    for _ in 1 2 3; do
        have=$(cat SAVE_DATA/hour.txt)
        [ "$have" = "$want" ] && return 0
        repeats=$((repeats + 1))
        press Escape 0.3
        press Left
        press Left
        press Right
        for _ in $(seq $(((10#$want - 10#$have + 24) % 24))); do press Up; done
        press Return 0.3
    done
    [ "$(cat SAVE_DATA/hour.txt)" = "$want" ]
}

wid=$(window_of $pid) || fail "no window appeared"
focus "$wid" || fail "cannot focus the clock"
sleep 1
press Right # to the hour, 07
rearm 08 || fail "the first arming did not save 08"
event armed
snapshot start

# The program's clock reads 07:29 at the start and runs a faked minute per
# real second: the alarm at hour 8 + i rings 61 + 60 i real seconds in.
wait_until() { while awk -v now="$(now)" -v t="$1" 'BEGIN { exit !(now < t) }'; do sleep 0.05; done; }
failures=0
for i in $(seq 0 $((hours - 1))); do
    hour=$(((8 + i) % 24))
    ring=$(awk -v s="$start" -v i=$i 'BEGIN { printf "%.3f", s + 61 + 60 * i }')
    echo "ring $ring" >>events
    wait_until "$(awk -v r="$ring" 'BEGIN { printf "%.3f", r + 5 }')"
    event escape
    press Escape 0.3
    sleep 1
    event up
    next=$(printf %02d $(((hour + 1) % 24)))
    if ! rearm "$next"; then
        echo "hour $hour: arming saved $(cat SAVE_DATA/hour.txt), not $next" >&2
        failures=$((failures + 1))
    fi
    event armed
done
snapshot end
echo "key steps made up after a missed hold: $repeats"
wmctrl -ic "$wid"
wait_exit $pid 10 || fail "program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
said=$(grep -v '^CRITICAL: ' err || true)
[ -z "$said" ] || fail "standard error: $said"
wait

python3 -c '
import sys
levels = [tuple(map(float, line.split())) for line in open("levels")]
events = [line.split() for line in open("events")]
LOUD, QUIET = 1000, 200
def peak(t0, t1):
    return max([p for t, p in levels if t0 <= t < t1] or [0])
rings = [float(t) for name, t in events if name == "ring"]
escapes = [float(t) for name, t in events if name == "escape"]
ups = [float(t) for name, t in events if name == "up"]
armed = [float(t) for name, t in events if name == "armed"]
bad = 0
for i, ring in enumerate(rings):
    checks = [
        ("silent before its minute", peak(armed[i] + 1.0, ring - 0.2) < QUIET),
        ("rang at its minute", peak(ring - 0.2, ring + 1.0) > LOUD),
        ("rang until Escape", peak(escapes[i] - 1.0, escapes[i]) > LOUD),
        ("silent after Escape", peak(escapes[i] + 0.8, ups[i]) < QUIET),
    ]
    failed = [what for what, ok in checks if not ok]
    if failed:
        bad += 1
        print("ring %d: not %s" % (i + 1, ", ".join(failed)))
print("%d alarms: %d rang at their minute, until Escape and not otherwise" % (len(rings), len(rings) - bad))
sys.exit(1 if bad else 0)
' || failures=$((failures + 1))
[ $failures = 0 ] || fail "$failures failures"
echo "soak passed"
