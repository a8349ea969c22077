#!/bin/bash
# The ringing clock lights the screen and keeps it lit, and lets go when it
# stops; idle, it holds nothing. Another window has the focus throughout but
# for the Escape, as the clock also declines the screen saver while it has
# the focus itself.
#   x11   on Xvfb (x11-run.sh): a screen saver activated before the minute
#         ends within a second of the ring, with a timeout of a second it
#         stays off while the alarm rings, and it comes on again after
#         Escape. Monitor power (DPMS) too where the server has it; Xvfb
#         has not.
#   sway  natively on a headless sway (wayland-run.sh): the window inhibits
#         idle while the alarm rings and only then.
# Usage: awake.sh BINARY REPO_ROOT (x11) | awake.sh BINARY REPO_ROOT WL_KEYS (sway)
set -u
bin=$1
root=$2
keys=${3:-}
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy TZ=UTC

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
saved_settings 07 30 0

fake_boundary=$(date -d '2026-12-15 07:30:00' +%s)
fake_clock "$work/clock" $((fake_boundary - 300 - $(date +%s)))

# The real second the alarm minute begins at, set once the clock is armed.
ring_in() {
    boundary=$(($(date +%s) + $1))
    fake_clock_align "$fake_boundary" "$boundary"
}
# Runs the command after $1 every 50 ms until it succeeds, or fails once
# the real second $1 has come.
until_second() {
    local deadline=$1
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

x11() {
    saver() { [ "$(python3 "$root/tests/support/xprobe.py" saver)" = "$1" ]; }
    dpms=0
    xset q | grep -q "DPMS is Enabled\|DPMS is Disabled" && dpms=1
    monitor() { xset q | grep -q "Monitor is $1"; }

    env "${fake_clock_env[@]}" "$bin" &
    pid=$!
    wid=$(window_of $pid) || fail "no window appeared"
    focus "$wid" || fail "cannot focus the clock"
    wait_drawn "$wid" || fail "the clock drew nothing"
    ring_in 10
    hold_key Return 0.3
    sleep 0.3
    [ -f ACCESS ] || fail "Enter did not arm the alarm"
    xcalc -geometry +0+0 2>/dev/null &
    calc_wid=$(window_titled Calculator) || fail "xcalc did not appear"
    focus "$calc_wid" || fail "cannot focus xcalc"

    xset s 1 1
    xset s activate
    [ "$dpms" = 1 ] && xset dpms force off
    saver on || fail "the screen saver did not come on"
    [ "$(date +%s)" -lt $((boundary - 1)) ] || fail "the set-up took too long to see the minute come"
    sleep 1
    saver on || fail "the armed clock ended the screen saver before its minute"

    until_second $((boundary + 1)) saver off || fail "the screen saver was still on a second after the ring"
    [ "$(date +%s)" -ge "$boundary" ] || fail "the screen saver ended before the alarm's minute"
    if [ "$dpms" = 1 ]; then
        until_second $((boundary + 1)) monitor On || fail "the monitor was still off a second after the ring"
    else
        echo "no DPMS on this X server: the monitor's power is not checked"
    fi
    # Idle for three times the saver's timeout.
    for _ in $(seq 30); do
        saver off || fail "the screen saver came on while the alarm rang"
        sleep 0.1
    done

    focus "$wid" || fail "cannot focus the ringing clock"
    hold_key Escape 0.3
    focus "$calc_wid" || fail "cannot focus xcalc"
    until_second $(($(date +%s) + 4)) saver on || fail "the screen saver stayed off after Escape"
    xset s off
    wmctrl -ic "$wid"
    wait_exit $pid 5 || fail "the clock did not end after its window was closed"
}

sway() {
    wl_keyboard "$keys"
    inhibits() { sway_field $pid inhibit_idle; }
    inhibiting() { [ "$(inhibits)" = true ]; }
    weston-terminal 2>/dev/null &
    terminal=$!
    [ "$(sway_view $terminal focused)" = true ] || fail "the terminal did not take the focus"
    env -u DISPLAY "${fake_clock_env[@]}" "$bin" &
    pid=$!
    [ "$(sway_view $pid focused)" = true ] || fail "no focused native window"
    wl_wait_drawn $pid || fail "the clock shows no picture"
    ring_in 10
    wl_hold_key Return 0.3
    sleep 0.3
    [ -f ACCESS ] || fail "Enter did not arm the alarm"
    swaymsg -q "[pid=$terminal] focus"
    sway_await $terminal focused true || fail "the terminal did not take the focus"
    [ "$(date +%s)" -lt $((boundary - 1)) ] || fail "the set-up took too long to see the minute come"
    [ "$(inhibits)" = false ] || fail "the armed clock inhibits idle before its minute"

    until_second $((boundary + 1)) inhibiting ||
        fail "the window did not inhibit idle within a second of the ring"
    [ "$(date +%s)" -ge "$boundary" ] || fail "the window inhibited idle before the alarm's minute"

    swaymsg -q "[pid=$pid] focus"
    sway_await $pid focused true || fail "the clock did not take the focus"
    wl_hold_key Escape 0.3
    swaymsg -q "[pid=$terminal] focus"
    sway_await $terminal focused true || fail "the terminal did not take the focus back"
    sway_await $pid inhibit_idle false || fail "the window still inhibits idle after Escape"
    swaymsg -q "[pid=$pid] kill"
    wait_exit $pid 5 || fail "the clock did not end when sway closed it"
}

if [ -n "$keys" ]; then sway; else x11; fi
echo "awake checks passed"
