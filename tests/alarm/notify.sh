#!/bin/bash
# The ringing alarm's desktop notification, on a session bus of the test's
# own and the test's X display. SCENARIO is one of
#   dunst       dunst shows it: one notification with the title, "07:30  SIREN",
#               the icon, critical urgency, no time-out and the action Stop;
#               Stop silences the alarm within 0.2 s, the bell shows disarmed
#               and the settings files stay as they were; armed again in the
#               minute it rings again with a new notification, and Escape in
#               the window withdraws that one; a third goes when the window
#               is closed;
#   forged      as dunst, but first another connection on the bus sends
#               ActionInvoked (Stop) and NotificationClosed for the clock's
#               notification, to everyone and to the clock: the ring goes on,
#               and dunst's own Stop still stops it;
#   restart     dunst is killed while the alarm rings and started again: the
#               clock's notification shows on the new one within a second and
#               its Stop stops the ring; armed again, ringing, beside another
#               program's two notifications, Escape withdraws the clock's own
#               and leaves the others where they are (the first dunst's ids
#               mean nothing to the second);
#   no_server   the bus has no notification server;
#   hung        a server owns the name and never answers;
#   no_bus      there is no session bus where the address says;
#   unnamed_bus the desktop names no session bus: the window shows, and no
#               bus is started (no ~/.dbus, no dbus-launch, no dbus-daemon);
#   silent_bus, garbage_bus, stopped_bus
#               the address names a socket that takes connections and says
#               nothing, or garbage, or a stopped dbus-daemon: the window
#               shows within 2 s of the start, as without a bus.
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
ln -s "$root/IMAGE" IMAGE
tone_sounds 0.1
saved_settings 07 30 2

now() { date +%s.%N; }
event() { echo "$1 $2" >>events; }
settings() { stat -c '%n %s %Y %y' SAVE_DATA/* ACCESS && cat SAVE_DATA/*; }
# The bell and its panel, which show armed or disarmed.
bell() { import -window "$wid" -crop 170x160+450+300 rgb:- | md5sum; }

# Waits up to $2 tries of 0.02 s (default 100) for `dunstctl count
# displayed` to be $1.
displayed() {
    for _ in $(seq "${2:-100}"); do
        [ "$(dunstctl count displayed 2>/dev/null)" = "$1" ] && return 0
        sleep 0.02
    done
    return 1
}
owned() {
    dbus-send --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.Notifications 2>/dev/null | grep -q "boolean true"
}
# Waits up to 4 s for the notification server's name to be owned ($1 yes)
# or not (no).
await_owner() {
    for _ in $(seq 200); do
        if owned; then [ "$1" = yes ] && return 0; else [ "$1" = no ] && return 0; fi
        sleep 0.02
    done
    return 1
}
start_dunst() {
    XDG_CONFIG_HOME=$work/config dunst >>dunst.log 2>&1 &
    dunst=$!
    await_owner yes || fail "dunst does not own the notifications' name"
}
# Another program's notification, with summary "other $1"; prints its id.
other_notification() { dunstify -p -a other "other $1"; }
# Any bus that dbus-launch started for the clock, with the test's own home.
launched_buses() {
    for p in $(pgrep -x dbus-launch) $(pgrep -x dbus-daemon); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "HOME=$work/home" && echo "$p"
    done
}
trap 'kill -9 $(jobs -p) $(launched_buses) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
clock_env=()
case $scenario in
no_bus) DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus ;;
unnamed_bus)
    # Nothing in the runtime folder, and a home of the test's own, where
    # dbus-launch would write.
    mkdir -m 700 run home
    clock_env=(-u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" XDG_RUNTIME_DIR="$work/run")
    ;;
silent_bus | garbage_bus)
    python3 "$root/tests/support/bad_bus.py" "$work/bus" "${scenario%_bus}" &
    for _ in $(seq 250); do
        [ -S "$work/bus" ] && break
        sleep 0.02
    done
    ;;
stopped_bus)
    session_bus_config "$work"
    session_bus_start "$work"
    kill -STOP $!
    ;;
*)
    session_bus_config "$work"
    session_bus_start "$work"
    # The notifications' calls, replies and signals, with their times.
    dbus-monitor "interface='org.freedesktop.Notifications'" "type='method_return'" >monitor 2>&1 &
    ;;
esac
case $scenario in
dunst | forged | restart)
    mkdir config
    start_dunst
    ;;
hung)
    # Debian's own Python, which python3-dbus serves.
    /usr/bin/python3 -c '
import dbus, time
dbus.SessionBus().request_name("org.freedesktop.Notifications")
time.sleep(600)' &
    await_owner yes || fail "no notification server owns its name"
    ;;
no_server | *_bus) ;;
*) fail "no scenario $scenario" ;;
esac
if [ "$scenario" = restart ]; then
    # The clock's notification gets a number that the next server gives
    # to another program's.
    for n in 1 2; do
        dunstify -C "$(other_notification $n)" || fail "dunstify"
    done
    displayed 0 || fail "another program's notification still shows"
fi

# The clock's wall clock stands minutes before 07:30:00 UTC until the
# arming moves it so that the minute falls at the real second `boundary`.
fake_boundary=$(TZ=UTC date -d '2026-12-15 07:30:00' +%s)
fake_clock "$work/clock" $((fake_boundary - 300 - $(date +%s)))
start_recorder pipe out.raw writes
case $scenario in
*_bus)
    # The start timed on the real clock, as the fake one makes every
    # reading of the time slow.
    started=$(now)
    env "${clock_env[@]}" SDL_AUDIODRIVER=dummy "$bin" 2>/dev/null &
    pid=$!
    wid=$(window_of $pid) || fail "no window appeared"
    awk -v s="$started" -v t="$(now)" 'BEGIN { printf "the window showed %.2f s after the start\n", t - s
        exit t - s < 2 ? 0 : 1 }' || fail "the window took longer than 2 s"
    wmctrl -ic "$wid"
    wait_exit $pid 5 || fail "the timed start did not end after its window was closed"
    ;;
esac
env "${clock_env[@]}" TZ=UTC SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "${fake_clock_env[@]}" "$bin" \
    3>pipe 2>clock.err &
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

served=0
case $scenario in dunst | forged | restart) served=1 ;; esac
# The bell shows disarmed within 1 s.
await_disarmed() {
    for _ in $(seq 50); do
        [ "$(bell)" = "$disarmed" ] && return 0
        sleep 0.02
    done
    return 1
}
if [ $served = 1 ]; then
    displayed 1 || fail "no notification shows"
    sleep 0.5
    if [ "$scenario" = forged ]; then
        python3 "$here/notify_bus.py" forge monitor || fail "cannot forge the server's signals"
        sleep 0.5
        [ "$(bell)" != "$disarmed" ] || fail "a signal from another connection stopped the alarm"
        displayed 1 || fail "the notification went with a signal from another connection"
    fi
    if [ "$scenario" = restart ]; then
        kill -9 $dunst
        wait $dunst
        await_owner no || fail "the killed dunst still owns the name"
        start_dunst
        displayed 1 50 || fail "no notification shows on the new server within a second"
        sleep 0.5
    fi
    stop=$(now)
    dunstctl action 0 || fail "dunstctl action"
    # Stop counts from when the desktop tells the clock, as dunstctl
    # itself takes a while to start.
    for _ in $(seq 100); do
        action=$(awk -v from="$stop" '/member=ActionInvoked/ { match($0, /time=[0-9.]+/)
            t = substr($0, RSTART + 5, RLENGTH - 5); if (t >= from) { print t; exit } }' monitor)
        [ -n "$action" ] && break
        sleep 0.02
    done
    [ -n "$action" ] || fail "Stop did not reach the bus"
    event stop "$action"
    displayed 0 || fail "the notification still shows after Stop"
    await_disarmed || fail "the bell does not show disarmed after Stop"
    sleep 0.3
    [ "$(settings)" = "$before" ] || fail "Stop changed the settings files"
    # Armed again within the minute, it rings again at once.
    rearm=$(python3 "$root/tests/support/xprobe.py" key Return 0.3) || fail "cannot press Return"
    event ring "$rearm"
    displayed 1 || fail "no second notification shows"
    if [ "$scenario" = restart ]; then
        for n in 1 2; do
            other_notification $n >/dev/null || fail "dunstify"
        done
        displayed 3 || fail "another program's notifications do not show"
    fi
    sleep 0.5
fi

# Escape in the window: the bell shows it within a frame.
escape_watched "$wid"
event stop "$escape"
if [ "$scenario" = restart ]; then
    displayed 2 || fail "the clock's notification still shows after Escape, or another's went"
    sleep 0.3
    dunstctl history | grep -q '"other' && fail "Escape closed another program's notification"
    displayed 2 1 || fail "another program's notification went after Escape"
elif [ $served = 1 ]; then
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
if [ "$scenario" = restart ]; then
    displayed 2 || fail "another program's notification went with the window"
elif [ $served = 1 ]; then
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
dunst | forged | restart | hung) expected=0 why="" ;;
no_server) expected=1 why="no notification server" ;;
no_bus | unnamed_bus | garbage_bus) expected=1 why="no session bus" ;;
silent_bus | stopped_bus) expected=1 why="the session bus does not answer" ;;
esac
[ "$said" = "$expected" ] || fail "said $said times why there is no notification, not $expected: $(cat clock.err)"
[ -z "$why" ] || grep -q "no desktop notification ($why" clock.err || fail "said: $(cat clock.err)"
grep "no desktop notification" clock.err

if [ "$scenario" = unnamed_bus ]; then
    [ ! -e home/.dbus ] || fail "a session bus was started for the clock: $(find home/.dbus)"
    launched=$(launched_buses)
    [ -z "$launched" ] || fail "a session bus was started for the clock: $(ps -o pid=,args= -p $launched)"
fi
if [ "$scenario" = dunst ] || [ "$scenario" = forged ]; then
    python3 "$here/notify_bus.py" check monitor "$boundary" "$stop" || fail "the notifications on the bus"
fi
echo "$scenario notification checks passed"
