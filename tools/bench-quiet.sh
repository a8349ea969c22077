#!/bin/bash
# Measures the clock left alone beside `xclock -update 1` on one X server,
# with a real PulseAudio server (a null sink) as the sound server: the CPU
# share of one core of the clock, xclock and the sound server, the
# wake-ups per minute of each of the clock's threads and of xclock (their
# context switches, voluntary or not), the sink's state and the resident
# memory, over SECONDS (default 60, from a few seconds past a turn of the
# minute) disarmed and again armed for an alarm half a day away; the sound
# server's own figure with no
# client; the X socket reads per second of the idle clock; and how long
# after its key the first feedback sound is heard at the sink after a
# minute of silence. BIN (default build/varnello) lets the same run measure
# another build. A11Y tells what screen reader the desktop has: none (the
# default: no session bus either), bus (a session bus with an accessibility
# bus, no reader running) or reader (the same with a reader on pyatspi
# listening). Root only: the sound server, the buses and the clock run as
# the unprivileged user $PULSE_USER (nobody unless set).
# Usage: tools/bench-quiet.sh [SECONDS [BIN [A11Y]]]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" = 0 ] || { echo "bench-quiet.sh: run it as root" >&2; exit 2; }
exec "$root/tests/support/x11-run.sh" --wm bash -c '
    set -eu
    root=$0 seconds=$1 bin=$2 a11y=$3
    . "$root/tests/support/lib.sh"
    hz=$(getconf CLK_TCK)
    top=$(mktemp -d)
    chmod 755 "$top"
    a11y_pids=""
    trap "kill \$(jobs -p) \$a11y_pids 2>/dev/null; wait 2>/dev/null; rm -rf $top" EXIT
    pulse_prepare "$top/pulse"
    mkdir "$top/work"
    ln -s "$root/IMAGE" "$top/work/IMAGE"
    ln -s "$root/SOUND" "$top/work/SOUND"
    mkdir "$top/work/SAVE_DATA"
    printf %02d $(((10#$(date +%H) + 12) % 24)) >"$top/work/SAVE_DATA/hour.txt"
    printf 00 >"$top/work/SAVE_DATA/minutes.txt"
    printf 0 >"$top/work/SAVE_DATA/alarm_sound_no.txt"
    chown -R "${PULSE_USER:-nobody}" "$top/work"

    ticks() { awk "{ print \$14 + \$15 }" /proc/$1/stat; }
    # One line per thread of process $1: its id, name, and context switches
    # when it went to sleep and when it was preempted.
    switches() {
        for task in /proc/$1/task/*; do
            echo "${task##*/} $(tr -c "[:alnum:]\n" _ <$task/comm) $(awk "/ctxt_switches/ { printf \"%s \", \$2 }" $task/status)"
        done
    }
    # Wake-ups per minute of each thread, from the lines $1 and $2 of
    # switches taken $3 seconds apart: all, and how many of them came after
    # a preemption rather than a sleep.
    per_minute() {
        awk -v wall="$3" "NR == FNR { v[\$1] = \$3; p[\$1] = \$4; next }
            { n = (\$3 + \$4 - v[\$1] - p[\$1]) * 60 / wall; q = (\$4 - p[\$1]) * 60 / wall
              all += n; pre += q; printf \"%s %.1f, \", \$2, n }
            END { printf \"all %.1f (%.1f of them preempted)\", all, pre }" <(echo "$1") <(echo "$2")
    }
    # Waits until the wall clock stands some seconds past a turn of the minute.
    past_minute() { while [ $(($(date +%s) % 60)) != 5 ]; do sleep 0.5; done; }
    rss() { awk "/VmRSS/ { printf \"%.1f\", \$2 / 1024 }" /proc/$1/status; }
    share() { awk -v t="$1" -v hz="$hz" -v w="$2" "BEGIN { printf \"%.2f%%\", 100 * t / hz / w }"; }

    # measure LABEL: the figures over `seconds` of what runs now.
    measure() {
        local state0 c0 x0 s0 k0 y0 w0 c1 x1 s1 k1 y1 w1 wall
        past_minute
        state0=$(pulse_sink_state)
        c0=$(ticks $clock); x0=$(ticks $xclock); s0=$(ticks $pulse_pid); k0=$(switches $clock); y0=$(switches $xclock)
        w0=$(date +%s.%N)
        sleep "$seconds"
        c1=$(ticks $clock); x1=$(ticks $xclock); s1=$(ticks $pulse_pid); k1=$(switches $clock); y1=$(switches $xclock)
        w1=$(date +%s.%N)
        wall=$(echo "$w1 - $w0" | bc)
        echo "$1, $seconds s:"
        echo "  clock:  $(share $((c1 - c0)) $wall) of a core, resident $(rss $clock) MB"
        echo "          wake-ups per minute: $(per_minute "$k0" "$k1" "$wall")"
        echo "  xclock: $(share $((x1 - x0)) $wall) of a core, resident $(rss $xclock) MB, wake-ups per minute: $(per_minute "$y0" "$y1" "$wall")"
        echo "  sound server: $(share $((s1 - s0)) $wall) of a core; sink $state0 at the start, $(pulse_sink_state) at the end"
    }

    pulse_start
    sleep 6
    c0=$(ticks $pulse_pid); w0=$(date +%s.%N); sleep "$seconds"
    echo "sound server alone, $seconds s: $(share $(($(ticks $pulse_pid) - c0)) $(echo "$(date +%s.%N) - $w0" | bc)) of a core, sink $(pulse_sink_state)"

    cd "$top/work"
    if [ "$a11y" != none ]; then
        session_bus_config "$top/pulse/run"
        session_bus_start "$top/pulse/run" "${pulse_env[@]}"
        pulse_env+=(DBUS_SESSION_BUS_ADDRESS=unix:path=$top/pulse/run/bus)
        "${pulse_env[@]}" GSETTINGS_BACKEND=memory /usr/libexec/at-spi-bus-launcher --launch-immediately &
        for _ in $(seq 200); do
            "${pulse_env[@]}" dbus-send --print-reply --dest=org.a11y.Bus /org/a11y/bus \
                org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
            sleep 0.05
        done
        address=$("${pulse_env[@]}" dbus-send --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress | tr -d " ")
        # The accessibility bus and the registry it starts outlive the
        # launcher: they are ended by the process ids they tell.
        a11y_pid() {
            "${pulse_env[@]}" busctl --address="$address" call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
                GetConnectionUnixProcessID s "$1" 2>/dev/null | awk "{ print \$2 }"
        }
        a11y_pids=$(a11y_pid org.freedesktop.DBus)
    fi
    if [ "$a11y" = reader ]; then
        for property in IsEnabled ScreenReaderEnabled; do
            "${pulse_env[@]}" dbus-send --print-reply --dest=org.a11y.Bus /org/a11y/bus \
                org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:$property variant:boolean:true \
                >/dev/null
        done
        "${pulse_env[@]}" /usr/bin/python3 "$root/tests/app/reader.py" VARNELLO >"$top/reader.out" 2>&1 &
    fi
    echo "accessibility: $a11y"
    "${pulse_env[@]}" "$bin" 2>"$top/clock.err" &
    clock=$!
    xclock -update 1 &
    xclock=$!
    wid=$(window_of $clock) || fail "no window"
    wait_drawn "$wid" || fail "the clock drew nothing"
    focus "$wid" || fail "cannot focus the clock"
    sleep 8
    measure disarmed
    hold_key Return
    sleep 8
    measure "armed for $(cat SAVE_DATA/hour.txt):00"

    strace -c -f -p $clock -e trace=recvmsg,read,poll -o "$top/strace.txt" &
    sleep 10
    kill -INT $!
    wait $! || true
    awk "\$NF == \"recvmsg\" || \$NF == \"read\" || \$NF == \"poll\" { n++; printf \"%s %s/s (%s failed)  \", \$NF, \$4 / 10, \$5 / 10 } END { print n ? \"\" : \"none\" }" "$top/strace.txt" |
        sed "s/^/X socket and other reads of the idle clock over 10 s: /"

    hold_key Escape
    start_recorder "$top/pipe" "$top/rec.raw" "$top/rec.log"
    pulse_listen "$top/pipe"
    sleep 60
    before=$(pulse_sink_state)
    pressed=$(python3 "$root/tests/support/xprobe.py" key Down 0.08)
    sleep 2
    kill $recorder
    wait $recorder || true
    python3 -c "
import sys
sys.path.insert(0, sys.argv[1] + \"/tests/support\")
from capture import Capture, heard_after
cap = Capture(sys.argv[2], sys.argv[3], played_first=False)
heard = heard_after(cap, float(sys.argv[4]))
print(\"first feedback sound after 60 s of silence: \" +
      (\"heard %.1f ms after its key\" % ((heard[0] - float(sys.argv[4])) * 1000) if heard else \"NOT HEARD\") +
      \" (sink %s before the key, the recorder on its monitor)\" % sys.argv[5])
" "$root" "$top/rec.raw" "$top/rec.log" "$pressed" "$before"
    [ "$a11y" = none ] || a11y_pids="$a11y_pids $(a11y_pid org.a11y.atspi.Registry)"
    [ "$a11y" != reader ] || grep -q "^tree app VARNELLO" "$top/reader.out" || echo "THE READER FOUND NO CLOCK"
    wmctrl -ic "$wid"
    wait $clock || true
' "$root" "${1:-60}" "$(realpath "${2:-$root/build/varnello}")" "${3:-none}"
