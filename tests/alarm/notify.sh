#!/bin/bash
# The ringing alarm's desktop notification, on a session bus of the test's
# own and the test's X display. SCENARIO is one of
#   dunst      dunst shows it: one notification with the title, "07:30  SIREN",
#              the icon, critical urgency, no time-out and the action Stop;
#              Stop silences the alarm within 0.2 s, the bell shows disarmed
#              and the settings files stay as they were; armed again in the
#              minute it rings again with a new notification, and Escape in
#              the window withdraws that one; a third goes when the window
#              is closed;
#   no_server  the bus has no notification server;
#   hung       a server owns the name and never answers;
#   no_bus     there is no session bus.
# Without a notification the ring is heard on time, Escape acts within a
# frame, and the clock says why in one line (for a hung server, not yet).
# The sound goes through the disk driver into a recorder.
# Usage: notify.sh BIN ROOT SCENARIO
set -u
bin=$1
root=$2
scenario=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ln -s "$root/IMAGE" IMAGE
tone_sounds 0.1
saved_settings 07 30 2

now() { date +%s.%N; }
event() { echo "$1 $2" >>events; }
settings() { stat -c '%n %s %Y %y' SAVE_DATA/* ACCESS && cat SAVE_DATA/*; }
# The bell and its panel, which show armed or disarmed.
bell() { import -window "$wid" -crop 170x160+450+300 rgb:- | md5sum; }
# Waits up to 2 s for `dunstctl count displayed` to be $1.
displayed() {
    for _ in $(seq 100); do
        [ "$(dunstctl count displayed 2>/dev/null)" = "$1" ] && return 0
        sleep 0.02
    done
    return 1
}

export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
if [ "$scenario" = no_bus ]; then
    DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
else
    session_bus_config "$work"
    session_bus_start "$work"
    # The notifications' calls, replies and signals, with their times.
    dbus-monitor "interface='org.freedesktop.Notifications'" "type='method_return'" >monitor 2>&1 &
fi
owned() {
    dbus-send --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.Notifications 2>/dev/null | grep -q "boolean true"
}
case $scenario in
dunst)
    mkdir config
    XDG_CONFIG_HOME=$work/config dunst >dunst.log 2>&1 &
    ;;
hung)
    # Debian's own Python, which python3-dbus serves.
    /usr/bin/python3 -c '
import dbus, time
dbus.SessionBus().request_name("org.freedesktop.Notifications")
time.sleep(600)' &
    ;;
no_server | no_bus) ;;
*) fail "no scenario $scenario" ;;
esac
if [ "$scenario" = dunst ] || [ "$scenario" = hung ]; then
    for _ in $(seq 200); do
        owned && break
        sleep 0.02
    done
    owned || fail "no notification server owns its name"
fi

# The clock's wall clock stands minutes before 07:30:00 UTC until the
# arming moves it so that the minute falls at the real second `boundary`.
fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$work/clock" $((fake_boundary - 300 - $(date +%s)))
start_recorder pipe out.raw writes
env TZ=UTC SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "${fake_clock_env[@]}" "$bin" 3>pipe 2>clock.err &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"
disarmed=$(bell)
boundary=$(($(date +%s) + 4))
fake_clock_align "$fake_boundary" "$boundary"
# Held longer than a frame starved by a loaded machine; Enter arms once
# and Escape disarms once however long held.
hold_key Return 0.3
[ -f ACCESS ] || fail "Enter did not arm the alarm"
[ "$(date +%s)" -lt $((boundary - 1)) ] || fail "arming took too long to test the minute"
event ring "$boundary"
while [ "$(date +%s)" -lt "$boundary" ]; do sleep 0.05; done
before=$(settings)

if [ "$scenario" = dunst ]; then
    displayed 1 || fail "no notification shows"
    sleep 0.5
    stop=$(now)
    dunstctl action 0 || fail "dunstctl action"
    # Stop counts from when the desktop tells the clock, as dunstctl
    # itself takes a while to start.
    for _ in $(seq 100); do
        action=$(awk '/member=ActionInvoked/ {
            match($0, /time=[0-9.]+/); print substr($0, RSTART + 5, RLENGTH - 5); exit }' monitor)
        [ -n "$action" ] && break
        sleep 0.02
    done
    [ -n "$action" ] || fail "Stop did not reach the bus"
    event stop "$action"
    displayed 0 || fail "the notification still shows after Stop"
    for _ in $(seq 50); do
        [ "$(bell)" = "$disarmed" ] && break
        sleep 0.02
    done
    [ "$(bell)" = "$disarmed" ] || fail "the bell does not show disarmed after Stop"
    sleep 0.3
    [ "$(settings)" = "$before" ] || fail "Stop changed the settings files"
    # Armed again within the minute, it rings again at once.
    rearm=$(python3 "$root/tests/support/xprobe.py" key Return 0.3) || fail "cannot press Return"
    event ring "$rearm"
    displayed 1 || fail "no second notification shows"
    sleep 0.5
fi

# Escape in the window: the bell shows it within a frame.
lines() { [ -f changes ] && wc -l <changes || echo 0; }
python3 "$root/tests/support/xprobe.py" watch "$wid" 450 300 170 160 10 >changes &
watcher=$!
for _ in $(seq 200); do
    [ "$(lines)" -ge 1 ] && break
    sleep 0.02
done
escape=$(python3 "$root/tests/support/xprobe.py" key Escape 0.2) || fail "cannot press Escape"
event stop "$escape"
for _ in $(seq 100); do
    [ "$(lines)" -ge 2 ] && break
    sleep 0.02
done
kill $watcher
wait $watcher
if [ "$scenario" = dunst ]; then
    displayed 0 || fail "the notification still shows after Escape"
    # Armed again, ringing, and the window closed: the notification goes
    # with it.
    sleep 0.3
    rearm=$(python3 "$root/tests/support/xprobe.py" key Return 0.3) || fail "cannot press Return"
    event ring "$rearm"
    displayed 1 || fail "no third notification shows"
fi
sleep 0.5
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
if [ "$scenario" = dunst ]; then
    displayed 0 || fail "the notification still shows after the window closed"
fi
kill $recorder
wait $recorder

# xprobe stamps the press once the X server has taken it, which a loaded
# machine may do late: a change a little before the stamp is in time.
awk -v key="$escape" 'NR > 1 && !seen { seen = 1; d = ($1 - key) * 1000
        printf "the bell changed %.1f ms after Escape\n", d; if (d < -20 || d >= 50) bad = 1 }
    END { if (!seen) { print "FAIL: the bell did not change after Escape"; exit 1 }
          if (bad) { print "FAIL: not within 50 ms"; exit 1 } }' changes >&2 || exit 1
python3 "$here/notify_audio.py" out.raw writes events SOUND factory_siren1.mp3 || fail "captured sound"

said=$(grep -c "no desktop notification" clock.err)
case $scenario in
dunst | hung) expected=0 why="" ;;
no_server) expected=1 why="no notification server" ;;
no_bus) expected=1 why="no session bus" ;;
esac
[ "$said" = "$expected" ] || fail "said $said times why there is no notification, not $expected: $(cat clock.err)"
[ -z "$why" ] || grep -q "no desktop notification ($why" clock.err || fail "said: $(cat clock.err)"
grep "no desktop notification" clock.err

if [ "$scenario" = dunst ]; then
    python3 "$here/notify_bus.py" monitor "$boundary" "$stop" || fail "the notifications on the bus"
fi
echo "$scenario notification checks passed"
