#!/bin/bash
# The clock on a Wayland desktop, a headless sway of wayland-run.sh: natively
# when there is no X display, with its app id, title, size (floating, not
# tiled), the picture of the X11 build (at scale 2 too, and followed when
# its output's scale changes or it moves to an output of another scale),
# held keys that save the settings, a display that moves while another
# window has the focus, attention while it rings, one copy at a time that
# brings the first forward, and exit 0 when sway closes it;
# through Xwayland when there is one, whatever SDL_VIDEODRIVER says, unless
# VARNELLO_VIDEO asks for Wayland; and one line when one of them cannot be
# had, before the other is tried; natively, a session bus that never
# answers holds up nothing.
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

# Another native window, which takes the focus.
terminal() {
    weston-terminal 2>/dev/null &
    terminal=$!
    [ "$(sway_view $terminal focused)" = true ] || fail "the terminal did not take the focus"
}

# The pictures compared are taken in the same minute of a faked wall clock.
at_nine=(LD_PRELOAD=$faketime_lib FAKETIME="@2026-03-02 09:15:10" FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1)
mkdir x11
for assets in IMAGE IMAGE_2X SOUND; do
    ln -s "$root/$assets" x11/$assets
done
settings x11

# Writes the picture of the X11 build on Xvfb to $1, with x11-run.sh's
# options after it.
x11_picture() {
    local out=$1
    shift
    "$root/tests/support/x11-run.sh" --wm "$@" bash -c '. "$1/tests/support/lib.sh"
        cd x11 && { env "${@:4}" "$2" 2>/dev/null & }
        wid=$(window_of $!) && wait_drawn "$wid" && import -window "$wid" "$3"' \
        _ "$root" "$bin" "$out" "${at_nine[@]}" || fail "no picture of the X11 build"
}

# Writes the picture of the native window of process $1 to $2, once drawn.
native_picture() {
    wl_wait_drawn $1 || fail "the native window shows no picture"
    grim -g "$(sway_view $1 place)" "$2" || fail "grim failed"
}

# Fails unless the pictures $1 and $2 are the same.
same_picture() {
    local differ
    differ=$(compare -metric AE "$1" "$2" null: 2>&1)
    echo "pixels of $1 that differ from the X11 build's $2: $differ"
    [ "$differ" = 0 ] || fail "the native picture $1 differs from the X11 build's $2 in $differ pixels"
}

# ---- Natively, without an X display.
env -u DISPLAY "${at_nine[@]}" "$bin" 2>native.err &
clock=$!
window=$(sway_view $clock shell app_id name size focused type) || fail "no native window: $(cat native.err)"
[ "$window" = "xdg_shell | $app_id | $title | 640x480 | true | floating_con" ] ||
    fail "the native window (shell, app id, title, size, focused, floating) is $window"
native_picture $clock native.png
x11_picture "$work/x11.png"
same_picture native.png x11.png

# 06:29 and CALLING become 07:30 and SIREN; Enter saves them.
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
[ "$(saved)" = "07 30 2" ] || fail "the settings files hold $(saved), not 07 30 2; the clock is \
$(sway_field $clock focused | sed 's/true/focused/;s/false/not focused/') and said: $(cat native.err)"

# A second copy, whichever way it names the display, and one that would
# draw through Xwayland, ends at once with -1 and shows nothing; the first
# comes forward where sway lets activation take the focus.
swaymsg -q focus_on_window_activation focus
for second_env in "-u DISPLAY WAYLAND_DISPLAY=$WAYLAND_DISPLAY" \
    "-u DISPLAY WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" "DISPLAY=$DISPLAY"; do
    terminal
    # shellcheck disable=SC2086
    env $second_env "$bin" 2>second.err &
    second=$!
    wait_exit $second 10 || fail "the second copy with $second_env did not end"
    [ "$exit_status" = 255 ] || fail "the second copy with $second_env exited with $exit_status"
    grep -q "already running on this display" second.err || fail "the second copy said $(cat second.err)"
    sway_field $second name >/dev/null && fail "the second copy showed a window"
    sway_await $clock focused true || fail "the second copy with $second_env did not bring the first forward"
    kill $terminal
done
swaymsg -q focus_on_window_activation urgent

# Closing the window ends the program with 0.
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 || fail "the clock did not end when sway closed it"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"

# ---- Natively, ringing behind another window. The program's wall clock is
# shifted so that the saved 07:30 comes at the real second `boundary`.
rm ACCESS
terminal
boundary=$(($(date +%s) + 15))
env -u DISPLAY LD_PRELOAD=$faketime_lib FAKETIME_DONT_FAKE_MONOTONIC=1 \
    FAKETIME="$(printf '%+d' $(($(date -d '2026-12-15 07:30:00' +%s) - boundary)))" "$bin" 2>ring.err &
clock=$!
[ "$(sway_view $clock focused)" = true ] || fail "no focused native window: $(cat ring.err)"
wl_wait_drawn $clock || fail "the ringing clock shows no picture"
# A starved frame can miss a short hold; Enter arms once however long held.
hold Return 0.3
[ -f ACCESS ] || fail "Enter did not arm the alarm"
swaymsg -q "[pid=$terminal] focus"
sway_await $terminal focused true || fail "the terminal did not take the focus"
[ "$(sway_view $clock urgent)" = false ] || fail "the clock asked for attention before its minute"
grim -g "$(sway_view $clock place)" before.png
[ "$(date +%s)" -lt $((boundary - 1)) ] || fail "the set-up took too long to see 07:30 come"
while [ "$(date +%s)" -lt $((boundary + 1)) ]; do sleep 0.1; done
grim -g "$(sway_view $clock place)" after.png
[ "$(compare -metric AE before.png after.png null: 2>&1)" != 0 ] ||
    fail "the picture stood still while another window had the focus"
sway_await $clock urgent true || fail "the ringing clock did not ask for attention"
kill $terminal
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 || fail "the ringing clock did not end when sway closed it"

# ---- On an output of scale 2: the window keeps its 640 x 480 units, and
# its picture, pixel for pixel, is the X11 build's at 192 dpi.
settings .
swaymsg -q output HEADLESS-1 scale 2
env -u DISPLAY "${at_nine[@]}" "$bin" 2>dense.err &
clock=$!
[ "$(sway_view $clock size type)" = "640x480 | floating_con" ] ||
    fail "at scale 2 the window (units, floating) is $(sway_view $clock size type)"
native_picture $clock dense.png
x11_picture "$work/x11-dense.png" --dpi 192 --screen 1600x1200
same_picture dense.png x11-dense.png
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 || fail "the clock at scale 2 did not end when sway closed it"
swaymsg -q output HEADLESS-1 scale 1

# ---- The scale followed while the clock shows: its output's scale changed
# under it, then a move to another output of another scale. The window
# keeps its 640 x 480 units and floats; its picture is the X11 build's at
# the scale of the output it is on.
# Waits until the native window of process $1 shows the picture $2, taking
# its own into $3.
await_picture() {
    local differ=none
    for _ in $(seq 50); do
        grim -g "$(sway_field $1 place)" "$3" 2>/dev/null &&
            differ=$(compare -metric AE "$3" "$2" null: 2>&1) && return 0
        sleep 0.1
    done
    echo "pixels of $3 that differ from the X11 build's $2: $differ"
    return 1
}
env -u DISPLAY "${at_nine[@]}" "$bin" 2>follow.err &
clock=$!
native_picture $clock follow.png
same_picture follow.png x11.png
swaymsg -q output HEADLESS-1 scale 2
# Sway leaves a floating window where it stood on the output that shrank.
swaymsg -q "[pid=$clock] move position center"
await_picture $clock x11-dense.png follow.png || fail "the clock did not follow its output to scale 2"
[ "$(sway_view $clock size type)" = "640x480 | floating_con" ] ||
    fail "after the change of scale the window (units, floating) is $(sway_view $clock size type)"
swaymsg -q create_output
swaymsg -q "[pid=$clock] move container to output HEADLESS-2"
await_picture $clock x11.png follow.png || fail "the clock did not take scale 1 on an output of scale 1"
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 || fail "the clock that followed the scale did not end when sway closed it"
[ ! -s follow.err ] || fail "the clock that followed the scale said: $(cat follow.err)"
swaymsg -q output HEADLESS-2 disable
swaymsg -q output HEADLESS-1 scale 1

# ---- Through Xwayland, though SDL_VIDEODRIVER asks for Wayland.
rm -r SAVE_DATA ACCESS
settings .
SDL_VIDEODRIVER=wayland "$bin" 2>x.err &
clock=$!
window=$(sway_view $clock shell name) || fail "no window through Xwayland: $(cat x.err)"
[ "$window" = "xwayland | $title" ] || fail "the window through Xwayland (shell, title) is $window"
wid=$(window_of $clock) || fail "wmctrl does not see the window on Xwayland"
xprop -id "$wid" WM_CLASS | grep -q "\"$app_id\"" || fail "the X window's class is not $app_id"
wait_drawn "$wid" || fail "the window on Xwayland shows no picture"
hold Return
[ "$(saved)" = "06 29 0" ] && [ -f ACCESS ] || fail "Enter through Xwayland saved $(saved)"
# A native second copy in the same session is refused too.
env -u DISPLAY "$bin" 2>second.err &
second=$!
wait_exit $second 10 || fail "a native second copy beside the one through Xwayland runs"
[ "$exit_status" = 255 ] || fail "a native second copy beside the one through Xwayland exited with $exit_status"
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 || fail "the clock on Xwayland did not end when sway closed it"
[ "$exit_status" = 0 ] || fail "closing the window on Xwayland gave $exit_status"
[ "$(cat x.err)" = "$wake_line" ] || fail "through Xwayland the clock said: $(cat x.err)"

# ---- Natively when asked.
VARNELLO_VIDEO=wayland "$bin" 2>asked.err &
clock=$!
[ "$(sway_view $clock shell)" = xdg_shell ] || fail "VARNELLO_VIDEO=wayland did not give a native window: $(cat asked.err)"
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 && [ "$exit_status" = 0 ] || fail "the asked-for native clock did not end with 0"

# ---- Natively, with a session bus that takes the connection and never
# answers: the window shows (notify.sh times it on X11).
python3 "$root/tests/support/bad_bus.py" "$work/silent-bus" silent &
for _ in $(seq 250); do
    [ -S "$work/silent-bus" ] && break
    sleep 0.02
done
started=$(date +%s.%N)
env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$work/silent-bus" "$bin" 2>silent.err &
clock=$!
sway_view $clock name >/dev/null || fail "no native window with a silent session bus: $(cat silent.err)"
awk -v s="$started" -v t="$(date +%s.%N)" 'BEGIN { printf "silent bus: the window showed %.2f s after the start\n", t - s }'
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 && [ "$exit_status" = 0 ] || fail "the clock with a silent session bus did not end with 0"

# ---- An X display that does not answer: one line, then Wayland.
DISPLAY=:4321 "$bin" 2>dead.err &
clock=$!
[ "$(sway_view $clock shell)" = xdg_shell ] || fail "no native window after X11 failed: $(cat dead.err)"
[ "$(wc -l <dead.err)" = 1 ] || fail "the failure of X11 was told in $(wc -l <dead.err) lines: $(cat dead.err)"
echo "dead X display: $(cat dead.err)"
swaymsg -q "[pid=$clock] kill"
wait_exit $clock 5 && [ "$exit_status" = 0 ] || fail "the native clock after X11 failed did not end with 0"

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
