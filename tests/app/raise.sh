#!/bin/bash
# A second launch brings the running clock forward, minimised or covered by
# a window with the focus, and shows nothing itself; a hung clock cannot
# hang it; and a process of another account cannot ask for that.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy
title="VARNELLO VERSION 1.01"

needs_root
work=$(make_workdir "$root")
chmod 755 "$work"
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# A guard folder that others may pass through but not write to, in the
# home the clock's account is given, and a umask that leaves the clock's
# raise socket open to everyone: only the clock's check of its peer keeps
# another account's request out.
export HOME=$work/home
mkdir -p -m 711 home home/.local home/.local/state home/.local/state/varnello
run=home/.local/state/varnello
account_homes "$work/passwd" "$(id -u)" "$HOME"
start_clock() {
    (umask 0 && exec "${with_homes[@]}" "$bin") 2>clock.err &
    clock=$!
    wid=$(window_of $clock) || fail "no window: $(cat clock.err)"
    wid=$((wid))
}
# A clock killed outright leaves its socket behind; the next one replaces it.
start_clock
kill -9 $clock
wait $clock 2>/dev/null
socket=$(ls $run/*.sock) || fail "no raise socket in the guard folder"
start_clock

xcalc -geometry +300+200 2>/dev/null &
calc=$(window_titled Calculator) || fail "xcalc did not appear"
calc=$((calc))

# The clock's window is mapped, not hidden, the top window and focused.
in_front() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = $wid ] || return 1
    xwininfo -id $wid | grep -q "Map State: IsViewable" || return 1
    xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && return 1
    [ "$(($(xprop -root _NET_CLIENT_LIST_STACKING | awk '{ print $NF }')))" = $wid ]
}

# Waits up to a second for the clock to come forward; sets `took` in ms
# from $1 (date +%s%N).
comes_forward() {
    local now
    for _ in $(seq 100); do
        now=$(date +%s%N)
        in_front && took=$(((now - $1) / 1000000)) && return 0
        [ $(((now - $1) / 1000000)) -gt 1000 ] && return 1
        sleep 0.01
    done
    return 1
}

covered() {
    focus $calc || fail "xcalc did not take the focus"
    in_front && fail "the clock is in front before the second launch"
}

# Starts a second copy, which must end at once with -1; sets `ended` to the
# time it ended.
second_launch() {
    timeout 10 "${with_homes[@]}" "$bin" 2>second.err
    local rc=$?
    ended=$(date +%s%N)
    [ $rc = 255 ] || fail "$1: the second copy exited with $rc"
    grep -q "already running on this display" second.err || fail "$1: the second copy said $(cat second.err)"
    [ "$(wmctrl -l | grep -c "$title")" = 1 ] || fail "$1: the second copy showed a window"
}

# 1. Minimised.
xdotool windowminimize --sync $wid
sleep 0.3
xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN || fail "the clock did not minimise"
second_launch minimised
comes_forward $ended || fail "a minimised clock did not come forward within a second"
echo "raise: minimised clock in front $took ms after the second copy ended"

# 2. Covered by a window that has the focus.
covered
second_launch covered
comes_forward $ended || fail "a covered clock did not come forward within a second"
echo "raise: covered clock in front $took ms after the second copy ended"

# 3. A clock that does not answer (stopped) does not hold the second copy
# up; it comes forward once it runs again.
covered
kill -STOP $clock
started=$(date +%s%N)
second_launch stopped
echo "raise: a second copy beside a stopped clock ended in $(((ended - started) / 1000000)) ms"
kill -CONT $clock
comes_forward $(date +%s%N) || fail "the request made while the clock was stopped was lost"

# 4. Another account reaches the socket and asks; the clock stays behind
# (and may hang up before the request is sent). The same request from the
# user's own uid brings it forward.
ask='import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
print("connected", flush=True)
try:
    s.sendall(b"raise")
except BrokenPipeError:
    pass'
covered
connected=$(setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 -c "$ask" "$work/$socket" 2>&1)
[ "$connected" = connected ] || fail "nobody could not reach the socket, so the peer check goes untested: $connected"
sleep 1.5
[ "$(xdotool getactivewindow)" = $calc ] || fail "the clock came forward at another account's request"
asked=$(date +%s%N)
[ "$(/usr/bin/python3 -c "$ask" "$work/$socket")" = connected ] || fail "the user's own request was not sent"
comes_forward $asked || fail "the user's own request did not bring the clock forward"

kill -0 $clock || fail "the clock ended"
wmctrl -ic $wid
wait_exit $clock 5 || fail "the clock did not end when its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
[ ! -e "$work/$socket" ] || fail "the raise socket was left behind after a clean end"
echo "raise checks passed"
