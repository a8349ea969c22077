#!/bin/bash
# The clock on a Wayland desktop, a headless sway of wayland-run.sh: natively
# when there is no X display, with its app id, title, size, the picture of
# the X11 build, held keys that save the settings, a display that moves
# while another window has the focus, attention while it rings, one copy at
# a time that brings the first forward, and exit 0 when sway closes it;
# through Xwayland when there is one, whatever SDL_VIDEODRIVER says, unless
# VARNELLO_VIDEO asks for Wayland; and one line when Wayland cannot be had.
# Usage: wayland.sh BINARY REPO_ROOT WL_KEYS
set -u
bin=$1
root=$2
keys=$3
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy TZ=UTC
title="VARNELLO VERSION 1.01"
app_id=io.github.varnello.Varnello

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
wl_keyboard "$keys"

settings() {
    mkdir -p "$1/SAVE_DATA"
    printf 06 >"$1/SAVE_DATA/hour.txt"
    printf 29 >"$1/SAVE_DATA/minutes.txt"
    printf 0 >"$1/SAVE_DATA/alarm_sound_no.txt"
}
saved() {
    echo "$(cat SAVE_DATA/hour.txt) $(cat SAVE_DATA/minutes.txt) $(cat SAVE_DATA/alarm_sound_no.txt)"
}
settings .

# The wall clock of the first copy, and of the X11 build beside it, is
# shifted so that 07:30 comes at the real second `boundary`.
boundary=$(($(date +%s) + 25))
faked=(LD_PRELOAD=$faketime_lib FAKETIME="$(printf '%+d' $(($(date -d '2026-12-15 07:30:00' +%s) - boundary)))"
    FAKETIME_DONT_FAKE_MONOTONIC=1)

# ---- Natively, without an X display.
env -u DISPLAY "${faked[@]}" "$bin" 2>native.err &
clock=$!
[ "$(sway_view $clock shell)" = xdg_shell ] || fail "no native window: $(cat native.err)"
[ "$(sway_view $clock app_id)" = $app_id ] || fail "the app id is $(sway_view $clock app_id)"
[ "$(sway_view $clock name)" = "$title" ] || fail "the title is $(sway_view $clock name)"
[ "$(sway_view $clock size)" = 640x480 ] || fail "the window is $(sway_view $clock size)"
[ "$(sway_view $clock focused)" = true ] || fail "the new window did not take the focus"

# The picture of the X11 build on Xvfb, in the same faked minute.
grim -g "$(sway_view $clock place)" native.png || fail "grim failed"
mkdir x11
ln -s "$root/IMAGE" x11/IMAGE
ln -s "$root/SOUND" x11/SOUND
settings x11
"$root/tests/support/x11-run.sh" --wm bash -c '. "$1/tests/support/lib.sh"
    cd x11 && { env "${@:4}" "$2" 2>/dev/null & }
    wid=$(window_of $!) && wait_drawn "$wid" && import -window "$wid" "$3"' \
    _ "$root" "$bin" "$work/x11.png" "${faked[@]}" || fail "no picture of the X11 build"
differ=$(compare -metric AE native.png x11.png null: 2>&1)
echo "pixels that differ from the X11 build: $differ"
[ "$differ" = 0 ] || fail "the native picture differs from the X11 build's in $differ pixels"
[ -z "${VARNELLO_SHOTS:-}" ] || cp native.png "$VARNELLO_SHOTS/"

# 06:29 and CALLING become 07:30 and SIREN; Enter saves them and arms the
# alarm for the minute to come.
hold() { wl_hold_key "$@"; sleep 0.25; }
hold Right
hold Up
hold Right
hold Up 0.045
hold Left
hold Left
hold Down
hold Right
hold Down
hold Return
[ "$(saved)" = "07 30 2" ] || fail "the settings files hold $(saved), not 07 30 2"
[ -f ACCESS ] || fail "Enter did not arm the alarm"

# Another window takes the focus; at 07:30 the picture changes and the clock
# asks for attention.
weston-terminal 2>/dev/null &
terminal=$!
[ "$(sway_view $terminal focused)" = true ] || fail "the terminal did not take the focus"
[ "$(sway_view $clock urgent)" = false ] || fail "the clock asked for attention before its minute"
grim -g "$(sway_view $clock place)" before.png
[ "$(date +%s)" -lt $((boundary - 1)) ] || fail "the set-up took too long to see 07:30 come"
while [ "$(date +%s)" -lt $((boundary + 1)) ]; do sleep 0.1; done
grim -g "$(sway_view $clock place)" after.png
[ "$(compare -metric AE before.png after.png null: 2>&1)" != 0 ] ||
    fail "the picture stood still while another window had the focus"
[ "$(sway_view $clock urgent)" = true ] || fail "the ringing clock did not ask for attention"

# A second copy ends at once with -1 and shows nothing; the first comes
# forward where sway lets activation take the focus.
swaymsg -q focus_on_window_activation focus
env -u DISPLAY "$bin" 2>second.err &
second=$!
wait_exit $second 10 || fail "the second copy did not end"
[ "$exit_status" = 255 ] || fail "the second copy exited with $exit_status"
grep -q "already running on this display" second.err || fail "the second copy said $(cat second.err)"
sway_field $second name >/dev/null && fail "the second copy showed a window"
for _ in $(seq 40); do
    [ "$(sway_view $clock focused)" = true ] && break
    sleep 0.05
done
[ "$(sway_view $clock focused)" = true ] || fail "the second copy did not bring the first forward"
kill $terminal

# Closing the window ends the program with 0.
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 || fail "the clock did not end when sway closed it"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"

# ---- Through Xwayland, though SDL_VIDEODRIVER asks for Wayland.
rm -r SAVE_DATA ACCESS
settings .
SDL_VIDEODRIVER=wayland "$bin" 2>x.err &
clock=$!
[ "$(sway_view $clock shell)" = xwayland ] || fail "no window through Xwayland: $(cat x.err)"
[ "$(sway_view $clock name)" = "$title" ] || fail "the title through Xwayland is $(sway_view $clock name)"
xprop -id "$(window_of $clock)" WM_CLASS | grep -q "\"$app_id\"" || fail "the X window's class is not $app_id"
hold Return
[ "$(saved)" = "06 29 0" ] && [ -f ACCESS ] || fail "Enter through Xwayland saved $(saved)"
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 || fail "the clock on Xwayland did not end when sway closed it"
[ "$exit_status" = 0 ] || fail "closing the window on Xwayland gave $exit_status"
[ ! -s x.err ] || fail "through Xwayland the clock said: $(cat x.err)"

# ---- Natively beside Xwayland when asked.
VARNELLO_VIDEO=wayland "$bin" 2>asked.err &
clock=$!
[ "$(sway_view $clock shell)" = xdg_shell ] || fail "VARNELLO_VIDEO=wayland did not give a native window: $(cat asked.err)"
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 && [ "$exit_status" = 0 ] || fail "the asked-for native clock did not end with 0"

# ---- No Wayland display to be had: one line, then X11 if there is one,
# else -1.
VARNELLO_VIDEO=wayland WAYLAND_DISPLAY=wayland-404 "$bin" 2>fallback.err &
clock=$!
[ "$(sway_view $clock shell)" = xwayland ] || fail "no fallback to X11: $(cat fallback.err)"
[ "$(wc -l <fallback.err)" = 1 ] || fail "the fallback was told in $(wc -l <fallback.err) lines: $(cat fallback.err)"
echo "fallback: $(cat fallback.err)"
kill $clock
wait_exit $clock 5 || fail "the clock on X11 did not end at SIGTERM"
env -u DISPLAY WAYLAND_DISPLAY=wayland-404 "$bin" 2>none.err
rc=$?
[ $rc = 255 ] || fail "without any display the exit status was $rc"
[ "$(wc -l <none.err)" = 1 ] || fail "without any display the clock said: $(cat none.err)"
echo "no display: $(cat none.err)"
echo "wayland checks passed"
