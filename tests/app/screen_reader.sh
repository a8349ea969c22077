#!/bin/bash
# The clock as a screen reader sees it, over AT-SPI: a session bus and an
# accessibility bus of the test's own (at-spi-bus-launcher), the wall clock
# minutes before the alarm at 07:30. SCENARIO is one of
#   reader  a reader on pyatspi in its own process finds the application
#           and its window by name and the items in the screen's words and
#           digits, the focus on the alarm time; Right sends a focus event
#           from the hour, Up its new name or value, Enter "ALARM ON"; the
#           alarm minute brings the notification within a second, and
#           Escape takes it away;
#   hung    a process owns the registry's name and never answers: keys act
#           within a frame and the ring is heard on time;
#   orca    Orca itself, speaking through speech-dispatcher into a file:
#           the file holds the hour after Right and Up, and the alarm when
#           it rings.
# Usage: screen_reader.sh BIN ROOT SCENARIO
set -u
bin=$1
root=$2
scenario=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
cd "$work" || exit 1
# The registry is started by the accessibility bus and ends up a child of
# PID 1: it and that bus are ended by the process ids they tell.
a11y_pids=""
cleanup() {
    [ -n "$a11y_pids" ] && kill $a11y_pids 2>/dev/null
    kill -9 $(jobs -p) 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
ln -s "$root/IMAGE" IMAGE
tone_sounds 0.1
saved_settings 07 30 0

# Everything that would go to the user's own folders stays here: the
# accessibility bus's socket, the bridge's, speech-dispatcher's and Orca's.
mkdir -m 700 run home
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
session_bus_config "$work"
session_bus_start "$work"

# Without dconf on the test's bus the launcher keeps its settings in memory,
# where a screen reader's "enabled" stays.
launch=(--launch-immediately)
[ "$scenario" = hung ] && launch=()
GSETTINGS_BACKEND=memory /usr/libexec/at-spi-bus-launcher "${launch[@]}" >launcher.log 2>&1 &
a11y=""
for _ in $(seq 200); do
    a11y=$(dbus-send --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null |
        tr -d ' ')
    [ -n "$a11y" ] && break
    sleep 0.05
done
[ -n "$a11y" ] || fail "no accessibility bus"
pid_of() {
    busctl --address="$a11y" call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
        GetConnectionUnixProcessID s "$1" 2>/dev/null | awk '{ print $2 }'
}
a11y_pids=$(pid_of org.freedesktop.DBus)
[ -n "$a11y_pids" ] || fail "the accessibility bus tells no process id"

if [ "$scenario" = hung ]; then
    # Debian's own Python, which python3-dbus serves.
    /usr/bin/python3 -c '
import dbus, sys, time
bus = dbus.bus.BusConnection(sys.argv[1])
bus.request_name("org.a11y.atspi.Registry")
print("owned", flush=True)
time.sleep(600)' "$a11y" >hung.out &
    for _ in $(seq 200); do
        grep -q owned hung.out && break
        sleep 0.05
    done
    grep -q owned hung.out || fail "the hung registry did not take its name"
fi
# The registry starts when first asked for, as a reader would.
[ "$scenario" = hung ] || busctl --address="$a11y" call org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
    org.freedesktop.DBus.Peer Ping >/dev/null 2>&1
registry=""
for _ in $(seq 200); do
    registry=$(pid_of org.a11y.atspi.Registry)
    [ -n "$registry" ] && break
    sleep 0.05
done
[ -n "$registry" ] || fail "no registry on the accessibility bus: $(cat launcher.log)"
a11y_pids="$a11y_pids $registry"

# As a screen reader does on start.
for property in IsEnabled ScreenReaderEnabled; do
    dbus-send --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:$property variant:boolean:true >/dev/null || fail "cannot set $property"
done

if [ "$scenario" = reader ]; then
    /usr/bin/python3 "$here/reader.py" VARNELLO >reader.out 2>reader.err &
    reader=$!
    for _ in $(seq 200); do
        grep -q "reader ready" reader.out && break
        sleep 0.05
    done
    grep -q "reader ready" reader.out || fail "the reader did not start: $(cat reader.err)"
fi

if [ "$scenario" = orca ]; then
    # speech-dispatcher with one module, which appends each text it would
    # speak to the file `spoken`, a line each; its sound goes to ALSA's null
    # device.
    mkdir -p speechd/modules
    cat >speechd/speechd.conf <<CONF
LogLevel 3
LogDir "$work"
AddModule "file" "sd_generic" "file.conf"
DefaultModule file
DefaultLanguage "en"
AudioOutputMethod "alsa"
AudioALSADevice "null"
CONF
    cat >speechd/modules/file.conf <<'CONF'
GenericExecuteSynth "echo \'$DATA\' >>SPOKEN"
AddVoice "en" "MALE1" "file"
GenericLanguage "en" "en" "utf-8"
CONF
    sed -i "s|SPOKEN|$work/spoken|" speechd/modules/file.conf
    touch spoken
    export SPEECHD_ADDRESS=unix_socket:$work/speechd.sock
    speech-dispatcher -s -t 0 -C "$work/speechd" -c unix_socket -S "$work/speechd.sock" >speechd.log 2>&1 &
    for _ in $(seq 200); do
        [ -S speechd.sock ] && break
        sleep 0.05
    done
    [ -S speechd.sock ] || fail "speech-dispatcher did not start: $(cat speechd.log)"
    orca -u "$work/orca" >orca.log 2>&1 &
    for _ in $(seq 400); do
        [ -s spoken ] && break
        sleep 0.05
    done
    [ -s spoken ] || fail "Orca said nothing on its start: $(cat orca.log)"
fi

# What the reader printed, or what Orca spoke.
listened=reader.out
[ "$scenario" = orca ] && listened=spoken
touch "$listened"
# Waits up to $2 seconds for a line of $listened matching the extended
# expression $1, from line $3 on; prints the first.
heard() {
    local deadline=$((SECONDS + $2))
    while :; do
        tail -n "+${3:-1}" "$listened" | grep -E -m1 -- "$1" && return 0
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
}
mark() { echo $(($(wc -l <"$listened") + 1)); }
now() { date +%s.%N; }
event() { echo "$1 $2" >>events; }

fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$work/clock" $((fake_boundary - 300 - $(date +%s)))
start_recorder pipe out.raw writes
env TZ=UTC SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "${fake_clock_env[@]}" "$bin" 3>pipe 2>clock.err &
pid=$!
wid=$(window_of $pid) || fail "no window appeared: $(cat clock.err)"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"

if [ "$scenario" = reader ]; then
    heard "^tree end" 10 >/dev/null || fail "the reader found no application VARNELLO: $(cat reader.out reader.err)"
    tree=$(sed -n '/^tree app/,/^tree end/p' reader.out)
    for line in "tree app VARNELLO" "tree frame VARNELLO VERSION [0-9.]+" \
        "tree item 0 - label\|NOW 07:2[5-9]\|" "tree item 1 - label\|ALARM 07:30\|" \
        "tree item 2 - label\|TIME REMAINING 00:0[1-5]\|" "tree item 3 focused label\|ALARM TIME\|" \
        "tree item 4 - spin button\|HOUR 07\|7" "tree item 5 - spin button\|MINUTES 30\|30" \
        "tree item 6 - label\|ALARM SOUND\|" "tree item 7 - spin button\|ALARM SOUND CALLING\|0" \
        "tree item 8 - toggle button\|ALARM OFF\|" "tree end"; do
        grep -qxE -- "$line" <<<"$tree" || fail "the reader's tree has no line \"$line\": $tree"
    done
fi
boundary=$(($(date +%s) + 4))
fake_clock_align "$fake_boundary" "$boundary"
from=$(mark)
# Held longer than a frame starved by a loaded machine; Enter arms once.
hold_key Return 0.3
[ -f ACCESS ] || fail "Enter did not arm the alarm"
[ "$(date +%s)" -lt $((boundary - 1)) ] || fail "arming took too long to test the minute"
event ring "$boundary"
if [ "$scenario" = reader ]; then
    heard "^event [0-9.]+ object:property-change:accessible-name toggle button\|ALARM ON\|" 2 "$from" >/dev/null ||
        fail "no event of ALARM ON after Enter"
    alert=$(heard "^event [0-9.]+ object:state-changed:showing notification\|ALARM 07:30 CALLING\|" 8 "$from") ||
        fail "no notification when the alarm rang"
    awk -v b="$boundary" '{ d = $2 - b; printf "the notification showed %.3f s after the minute began\n", d
        exit !(d >= -0.05 && d < 1) }' <<<"$alert" >&2 || fail "the notification did not show within a second"
elif [ "$scenario" = orca ]; then
    heard "ALARM ON" 5 "$from" >/dev/null || fail "Orca did not speak ALARM ON after Enter: $(cat spoken)"
    heard "ALARM 07:30 CALLING" 10 "$from" >/dev/null || fail "Orca did not speak the ringing alarm: $(cat spoken)"
else
    while [ "$(date +%s)" -lt $((boundary + 1)) ]; do sleep 0.05; done
fi
sleep 0.5

# Escape: the bell shows it within a frame whatever the bus does.
from=$(mark)
escape_watched "$wid"
event stop "$escape"
if [ "$scenario" = reader ]; then
    heard "^event [0-9.]+ object:state-changed:showing notification\|ALARM 07:30 CALLING\|[0-9]* 0" 2 "$from" \
        >/dev/null || fail "the notification did not go after Escape"
    from=$(mark)
    kill -USR1 $reader
    heard "^tree end" 2 "$from" >/dev/null || fail "the reader did not read the tree again"
    tree=$(tail -n "+$from" reader.out | sed -n '/^tree app/,/^tree end/p')
    ! grep -q notification <<<"$tree" || fail "the notification is still in the window: $tree"
    grep -qE "toggle button\|ALARM OFF\|" <<<"$tree" || fail "the bell does not read ALARM OFF: $tree"
fi

# The settings cursor, once the alarm rang: a key held longer than meant
# on a loaded machine moves it further, which may change the alarm no more.
if [ "$scenario" = reader ]; then
    from=$(mark)
    hold_key Right
    heard "^event [0-9.]+ focus: spin button\|HOUR 07\|7 " 2 "$from" || fail "no focus event from the hour after Right"
    from=$(mark)
    hold_key Up
    heard "^event [0-9.]+ object:property-change:accessible-(name|value) spin button\|HOUR 08\|8 " 2 "$from" ||
        fail "no event of the hour's new name or value after Up"
elif [ "$scenario" = orca ]; then
    from=$(mark)
    hold_key Right
    heard "HOUR 07" 5 "$from" >/dev/null || fail "Orca did not speak the hour after Right: $(cat spoken)"
    from=$(mark)
    hold_key Up
    heard "08" 5 "$from" >/dev/null || fail "Orca did not speak 08 after Up: $(cat spoken)"
fi
sleep 0.5
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
kill $recorder
wait $recorder

awk -v key="$escape" 'NR > 1 && !seen { seen = 1; d = ($1 - key) * 1000
        printf "the bell changed %.1f ms after Escape\n", d; if (d < -20 || d >= 50) bad = 1 }
    END { if (!seen) { print "FAIL: the bell did not change after Escape"; exit 1 }
          if (bad) { print "FAIL: not within 50 ms"; exit 1 } }' changes >&2 || exit 1
# With Orca at work on the same two cores, the ring's end was measured up to
# half a second after Escape in some runs, which the reader's and the hung
# registry's runs never show: the ring's timing is theirs to check.
if [ "$scenario" != orca ]; then
    python3 "$root/tests/alarm/notify_audio.py" out.raw writes events SOUND calling.mp3 || fail "captured sound"
fi
! grep "^varnello:" clock.err | grep -v "no desktop notification" || fail "the clock said the lines above"
if [ "$scenario" = orca ]; then
    echo "Orca spoke:"
    cat spoken
fi
echo "$scenario screen reader checks passed"
