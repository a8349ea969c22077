#!/bin/bash
# The clock on a Wayland desktop where SDL cannot run natively: weston's
# headless session offers no seat, on which SDL 2.26 crashes as it starts.
# The clock never starts SDL there: it says so in one line and uses
# Xwayland, or ends with -1 when there is no X display; it never crashes.
# Usage: weston.sh BINARY REPO_ROOT WL_KEYS (in a weston session of wayland-run.sh)
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy
title="VARNELLO VERSION 1.01"

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# wmctrl finds nothing on weston's X window manager; xdotool does.
x_window() {
    for _ in $(seq 200); do
        xdotool search --name "^$title\$" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# Starts the clock with the environment given; it must show its window on X
# and end at SIGTERM with 0. Leaves what it said in said.err.
on_x() {
    env "$@" "$bin" 2>said.err &
    local clock=$!
    x_window >/dev/null || fail "$*: no window on Xwayland: $(cat said.err)"
    kill $clock
    wait_exit $clock 5 || fail "$*: the clock did not end at SIGTERM"
    [ "$exit_status" = 0 ] || fail "$*: the clock ended with $exit_status at SIGTERM"
}

# Without an X display: one line and -1.
env -u DISPLAY "$bin" 2>native.err
rc=$?
[ $rc = 255 ] || fail "without an X display the exit status was $rc: $(cat native.err)"
[ "$(wc -l <native.err)" = 1 ] || fail "without an X display the clock said: $(cat native.err)"
echo "no X display: $(cat native.err)"

# Told to use Wayland by SDL's own variable: the clock keeps to Xwayland.
on_x SDL_VIDEODRIVER=wayland
[ ! -s said.err ] || fail "with SDL_VIDEODRIVER=wayland the clock said: $(cat said.err)"

# Asked for Wayland: one line, and the window on X all the same.
on_x VARNELLO_VIDEO=wayland
[ "$(wc -l <said.err)" = 1 ] || fail "asked for Wayland the clock said: $(cat said.err)"
echo "asked for Wayland: $(cat said.err)"
echo "weston checks passed"
