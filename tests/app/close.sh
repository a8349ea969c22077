#!/bin/bash
# Closing the window through the window manager, again and again, the second
# half of the closes made while both cores are kept busy: each close must
# end the program with status 0 and nothing on standard error. A close that
# reaches the program while it sleeps between frames is the one that once
# ended it with an X error, so each close waits until the frame loop runs:
# the settings are read just before it, and a first start rings one BEL per
# missing settings file. The cores are kept busy from just before the close
# until the program has ended, not all along, so that the run does not take
# the machine from whatever runs beside it.
set -u
bin=$1
root=$2
cycles=${3:-300}
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy

work=$(make_workdir "$root")
cd "$work" || exit 1
busy=""
trap 'kill $busy $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# Waits up to 10 s for the three BELs of the settings files.
wait_for_loop() {
    local bels
    for _ in $(seq 1000); do
        read -r -N 3 bels <out && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}

failures=0
start=$SECONDS
for cycle in $(seq "$cycles"); do
    : >out
    "$bin" >out 2>err &
    pid=$!
    wait_for_loop $pid || fail "cycle $cycle: the frame loop did not start"
    wid=$(window_of $pid) || fail "cycle $cycle: no window appeared"
    # Anywhere in the next frame or two.
    sleep "0.0$((RANDOM % 4))"
    if [ "$cycle" -gt $((cycles / 2)) ]; then
        for _ in 1 2; do
            sh -c 'while :; do :; done' &
            busy="$busy $!"
        done
    fi
    wmctrl -ic "$wid"
    wait_exit $pid 10 || fail "cycle $cycle: program did not end after its window was closed"
    if [ -n "$busy" ]; then
        kill $busy
        wait $busy 2>/dev/null
        busy=""
    fi
    if [ "$exit_status" != 0 ] || [ -s err ]; then
        failures=$((failures + 1))
        echo "cycle $cycle: exit status $exit_status, standard error: $(head -c 300 err)" >&2
    fi
done
echo "$cycles closes, $((cycles - cycles / 2)) beside two busy loops, in $((SECONDS - start)) s: $failures failed"
[ "$failures" = 0 ] || fail "$failures of $cycles closes failed"
