#!/bin/bash
# Start-up with an hour file that the clock never writes: a named pipe, a
# link to /dev/zero, a 2 GB file. Each once kept the clock from its frame
# loop, behind a black window that ignored a close. The settings are read
# just before the loop, with a BEL for each file that cannot be read (here
# the missing alarm_sound_no.txt, and the hour file unless it is regular):
# they must all have rung within a few seconds of the window, and a close
# must then end the program with 0.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy

work=$(make_workdir "$root")
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir SAVE_DATA
printf 30 >SAVE_DATA/minutes.txt

# Waits up to $2 seconds for $1 BELs on the program's standard output.
wait_for_bels() {
    local bels deadline=$((SECONDS + $2))
    until read -r -N "$1" bels <out; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
}

for kind in fifo dev-zero sparse-2G; do
    rm -f SAVE_DATA/hour.txt
    case $kind in
    fifo) mkfifo SAVE_DATA/hour.txt && bels=2 ;;
    dev-zero) ln -s /dev/zero SAVE_DATA/hour.txt && bels=2 ;;
    sparse-2G) truncate -s 2G SAVE_DATA/hour.txt && bels=1 ;;
    esac || fail "$kind: cannot make the hour file"
    : >out
    "$bin" >out 2>err &
    pid=$!
    wid=$(window_of $pid) || fail "$kind: no window appeared"
    wait_for_bels $bels 5 || fail "$kind: the settings were not read within 5 s of the window"
    wmctrl -ic "$wid"
    wait_exit $pid 5 || fail "$kind: program did not end after its window was closed"
    [ "$exit_status" = 0 ] || fail "$kind: closing the window gave $exit_status"
    [ ! -s err ] || fail "$kind: standard error: $(head -c 300 err)"
    echo "$kind: started and closed"
done
