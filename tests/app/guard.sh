#!/bin/bash
# The one-copy guard against another account of the machine and against
# itself: nothing that "nobody" (a real unprivileged uid) does keeps the
# clock from starting, a second copy of the user's is still refused, a
# killed copy leaves the way free, and of copies started at the same moment
# exactly one lives.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy
title="VARNELLO VERSION 1.01"
lock="VARNELLO%20VERSION%201.01@$DISPLAY.lock"
races=20
racers=4

needs_root
work=$(make_workdir "$root")
chmod 755 "$work"
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# Runs a python program as nobody in the background, sets `helper` and
# waits until it prints "up".
nobody_holds() {
    "${nobody[@]}" /usr/bin/python3 -c "$1" "${@:2}" >nobody.out 2>&1 &
    helper=$!
    for _ in $(seq 100); do
        grep -q up nobody.out && return 0
        sleep 0.05
    done
    fail "nobody's helper did not start: $(cat nobody.out)"
}
# The clock runs with no runtime folder, so that it makes its own folder
# under $tmp.
tmp="$work/tmp"
mkdir -m 1777 "$tmp"
fallback=(env -u XDG_RUNTIME_DIR TMPDIR="$tmp")
own="$tmp/varnello-$(id -u)"

ended() { [ ! -e /proc/"$1" ] || [ "$(awk '{ print $3 }' /proc/"$1"/stat 2>/dev/null)" = Z ]; }

# Starts a clock that must show its window, and sets `pid` and `wid`.
start_clock() {
    "${fallback[@]}" "$bin" 2>>clock.err &
    pid=$!
    wid=$(window_of $pid) || fail "no window: $(cat clock.err)"
}

second_copy_refused() {
    "${fallback[@]}" timeout 10 "$bin" 2>second.err
    local rc=$?
    [ $rc = 255 ] || fail "$1: a second copy exited with $rc"
    grep -q "already running on this display" second.err || fail "$1: the second copy said $(cat second.err)"
}

stop_clock() {
    kill -9 $pid
    wait $pid 2>/dev/null
}

# 1. The name that the guard once was, an abstract socket, held by nobody.
nobody_holds 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind("\0" + sys.argv[1])
print("up", flush=True)
time.sleep(600)' "$title/$(id -u)/$DISPLAY"
start_clock
second_copy_refused "beside the old name"
stop_clock
kill $helper
wait $helper 2>/dev/null
rm -rf "$own"

# 2. nobody makes the user's folder first, as a private folder of its own,
# with the clock's lock file in it held: root could write there, and a
# clock that took that folder would find its lock held and never show.
nobody_holds 'import fcntl, os, sys, time
os.mkdir(sys.argv[1], 0o700)
f = open(sys.argv[1] + "/" + sys.argv[2], "w")
fcntl.flock(f, fcntl.LOCK_EX)
print("up", flush=True)
time.sleep(600)' "$own" "$lock"
start_clock
[ "$(stat -c %U "$own")" = nobody ] || fail "nobody's folder changed hands"
[ -e "$own.1/$lock" ] || fail "the clock did not make a folder of its own: $(ls -la "$tmp")"
[ "$(stat -c '%U %a' "$own.1")" = "root 700" ] || fail "own folder is $(stat -c '%U %a' "$own.1")"
second_copy_refused "beside nobody's folder"
# nobody gives the name up: the user's folder stays the one.
kill $helper
wait $helper 2>/dev/null
rm -rf "$own"
second_copy_refused "after nobody gave the name up"
[ ! -e "$own" ] || fail "a second folder was made for the user"
# A killed copy leaves the way free.
stop_clock
start_clock
second_copy_refused "after a kill"
stop_clock
rm -rf "$tmp"/*

# 3. nobody makes the name a link to a private folder of the user's: a link
# can be turned elsewhere at any time, so it is never followed.
mkdir -m 700 trap
"${nobody[@]}" ln -s "$work/trap" "$own"
start_clock
[ -z "$(ls -A trap)" ] || fail "the clock used the folder behind nobody's link: $(ls -A trap)"
[ -e "$own.1/$lock" ] || fail "the clock did not make a folder of its own: $(ls -la "$tmp")"
second_copy_refused "beside nobody's link"
stop_clock
rm -rf "$tmp"/*

# 4. Copies started at the same moment, each time with no folder made yet:
# exactly one shows its window, the others end with -1.
# They wait on one pipe, held open here so that none can miss its word.
mkfifo go
exec 3<>go
one=0
for i in $(seq $races); do
    rm -f race*.err
    for k in $(seq $racers); do
        (read -r _ <go; exec "${fallback[@]}" "$bin" 2>race$k.err 3>&-) &
        racer[k]=$!
    done
    sleep 0.2
    printf '\n%.0s' $(seq $racers) >&3
    left=""
    for _ in $(seq 200); do
        left=""
        for k in $(seq $racers); do
            ended ${racer[k]} || left="$left ${racer[k]}"
        done
        [ $(echo $left | wc -w) -le 1 ] && break
        sleep 0.05
    done
    [ $(echo $left | wc -w) = 1 ] || fail "race $i: copies left after 10 s:$left"
    window_of $left >/dev/null || fail "race $i: the copy left has no window"
    for k in $(seq $racers); do
        [ ${racer[k]} = $left ] && continue
        wait ${racer[k]}
        rc=$?
        [ $rc = 255 ] || fail "race $i: a copy exited with $rc: $(cat race*.err)"
    done
    [ "$(wmctrl -l | grep -c "$title")" = 1 ] || fail "race $i: $(wmctrl -l | grep -c "$title") windows"
    [ "$(cat race*.err | grep -c "already running")" = $((racers - 1)) ] || fail "race $i: $(cat race*.err)"
    kill -9 $left
    wait $left 2>/dev/null
    rm -rf "${tmp:?}"/*
    one=$((one + 1))
done
echo "race: $one of $races times $racers copies started at once left exactly one"
echo "guard checks passed"
