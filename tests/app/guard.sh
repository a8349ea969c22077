#!/bin/bash
# The one-copy guard as two real accounts meet it: the clock runs as a uid
# of its own with a home of its own, and "nobody" does what another account
# of the machine can. Whatever nobody plants, the clock starts; whatever the
# runtime folder variable says and however the display is spelt, a second
# copy on the same display is refused; with no private place for the lock
# the clock starts all the same and says so; a copy given another HOME is
# still the same user and is refused; a killed copy leaves the way
# free; and of copies started at the same moment exactly one lives.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
title="VARNELLO VERSION 1.01"
races=20
racers=4

needs_root
work=$(make_workdir "$root")
chmod 755 "$work"
cd "$work" || exit 1
user=65533
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
runtime=/run/user/$user
made_run_user=0
[ -d /run/user ] || made_run_user=1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work" "$runtime";
      [ $made_run_user = 1 ] && rmdir /run/user' EXIT
[ ! -e "$runtime" ] || fail "$runtime exists already"

home=$work/home
other_home=$work/other-home
tmp=$work/tmp
own_run=$work/run
state=$home/.local/state/varnello
display=${DISPLAY#:}
display=${display%%.*}

# A fresh home, temporary folder and runtime folder variable's folder.
fresh() {
    rm -rf "$home" "$other_home" "$tmp" "$own_run" "$runtime"
    mkdir -m 755 "$home" "$other_home" && mkdir -m 1777 "$tmp" && mkdir -m 700 "$own_run" ||
        fail "cannot make the folders"
    chown "$user:$user" "$home" "$other_home" "$own_run"
}

# The clock runs as the user, whose account's home is $home, in a bare
# environment, to which VAR=VALUE words may be added.
user_command "$user" "$home"

ended() { [ ! -e /proc/"$1" ] || [ "$(awk '{ print $3 }' /proc/"$1"/stat 2>/dev/null)" = Z ]; }

# Starts a clock that must show its window, and sets `pid` and `wid`.
start_clock() {
    : >clock.err
    "${as_user[@]}" TMPDIR="$tmp" "$@" "$bin" 2>clock.err &
    pid=$!
    wid=$(window_of $pid) || fail "no window: $(cat clock.err)"
}

# A second copy with the environment given must end with -1 and show nothing.
second_copy_refused() {
    local what=$1
    shift
    "${as_user[@]}" TMPDIR="$tmp" "$@" timeout 10 "$bin" 2>second.err
    local rc=$?
    [ $rc = 255 ] || fail "$what: a second copy exited with $rc: $(cat second.err)"
    grep -q "already running on this display" second.err || fail "$what: the second copy said $(cat second.err)"
    [ "$(wmctrl -l | grep -c "$title")" = 1 ] || fail "$what: $(wmctrl -l | grep -c "$title") windows"
}

stop_clock() {
    kill -9 $pid
    wait $pid 2>/dev/null
}

# The folders that hold a lock file of the user's, as "folder owner mode"
# lines.
locks() {
    find "$work" "$runtime" -name '*.lock' -uid $user -printf '%h\n' 2>/dev/null | sort -u |
        while read -r folder; do echo "$folder $(stat -c '%u %a' "$folder")"; done
}

# Waits for nobody's helper, which says "up" once it holds what it holds.
helper_up() {
    for _ in $(seq 100); do
        grep -q up nobody.out && return 0
        sleep 0.05
    done
    fail "nobody's helper did not start: $(cat nobody.out)"
}

# nobody plants every name the guard of an older make tried under the
# temporary folder: varnello-<uid> and .1 to .99, as folders (one with the
# lock file held inside), files, links to a private folder of the user's
# and FIFOs.
plant_names() {
    mkdir -m 700 "$work/trap" && chown "$user:$user" "$work/trap"
    "${nobody[@]}" /usr/bin/python3 -c 'import fcntl, os, sys, time
base, lock, trap = sys.argv[1:]
for n in range(100):
    name = base if n == 0 else "%s.%d" % (base, n)
    kind = n % 4
    if kind == 0:
        os.mkdir(name, 0o700)
    elif kind == 1:
        open(name, "w").close()
    elif kind == 2:
        os.symlink(trap, name)
    else:
        os.mkfifo(name)
held = open(base + "/" + lock, "w")
fcntl.flock(held, fcntl.LOCK_EX)
print("up", flush=True)
time.sleep(600)' "$tmp/varnello-$user" "VARNELLO%20VERSION%201.01@$DISPLAY.lock" "$work/trap" >nobody.out 2>&1 &
    helper=$!
    helper_up
}

# nobody holds the name that the guard once was, an abstract socket.
hold_abstract_name() {
    "${nobody[@]}" /usr/bin/python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind("\0" + sys.argv[1])
print("up", flush=True)
time.sleep(600)' "$title/$user/$DISPLAY" >nobody.out 2>&1 &
    helper=$!
    helper_up
}

make_runtime() {
    mkdir -p /run/user && mkdir -m 700 "$runtime" && chown "$user:$user" "$runtime" || fail "cannot make $runtime"
}

# case | what is done first | environment of the first copy | of the second |
# where the lock must be
R="XDG_RUNTIME_DIR=$own_run"
cases=(
    "planted names|plant_names|||$state"
    "abstract name held|hold_abstract_name|||$state"
    "display spelt :N.0|||DISPLAY=:$display.0|$state"
    "display spelt unix:N|||DISPLAY=unix:$display|$state"
    "display spelt unix:N.0 first||DISPLAY=unix:$display.0|DISPLAY=:$display|$state"
    "runtime folder variable for the first copy only||$R||$state"
    "runtime folder variable for the second copy only|||$R|$state"
    "runtime folder variable of another account||XDG_RUNTIME_DIR=$tmp|$R|$state"
    "another HOME for the second copy|||HOME=$other_home|$state"
    "another HOME for the first copy||HOME=$other_home||$state"
    "private /run/user folder|make_runtime|$R|DISPLAY=unix:$display.0|$runtime"
    "private /run/user folder, no variable|make_runtime||XDG_RUNTIME_DIR=$runtime|$runtime"
)
for case in "${cases[@]}"; do
    IFS='|' read -r what setup first second place <<<"$case"
    fresh
    helper=
    $setup
    # shellcheck disable=SC2086
    start_clock $first
    # shellcheck disable=SC2086
    second_copy_refused "$what" $second
    [ "$(locks)" = "$place $user 700" ] || fail "$what: lock files in: $(locks)"
    [ -s clock.err ] && fail "$what: the clock said $(cat clock.err)"
    stop_clock
    if [ -n "$helper" ]; then
        kill $helper
        wait $helper 2>/dev/null
        [ -z "$(ls -A "$work/trap" 2>/dev/null)" ] || fail "$what: the clock used the folder behind nobody's link"
        rm -rf "$work/trap" "$tmp"
    fi
    echo "guard: $what: one window, lock in ${place#"$work"/}"
done

# Nowhere private for the lock: the home belongs to nobody, and there is no
# /run/user folder. The clock starts and says so; a second copy starts too.
fresh
chown 65534:65534 "$home"
start_clock
first=$pid
[ "$(cat clock.err)" = "varnello: found no folder of this user's own for the one-copy guard; running without one" ] ||
    fail "without a place for the guard the clock said: $(cat clock.err)"
start_clock
[ "$(wmctrl -l | grep -c "$title")" = 2 ] || fail "without a guard a second copy did not start"
[ -z "$(locks)" ] || fail "lock files without a private place: $(locks)"
stop_clock
pid=$first
stop_clock
echo "guard: no private place: started without a guard, said in one line"

# A killed copy leaves the way free.
fresh
start_clock
stop_clock
start_clock
second_copy_refused "after a kill"
stop_clock

# Copies started at the same moment, each time with no folder made yet:
# exactly one shows its window, the others end with -1.
# They wait on one pipe, held open here so that none can miss its word.
mkfifo go
exec 3<>go
one=0
for i in $(seq $races); do
    fresh
    rm -f race*.err
    for k in $(seq $racers); do
        (read -r _ <go; exec "${as_user[@]}" "$bin" 2>race$k.err 3>&-) &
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
    one=$((one + 1))
done
echo "race: $one of $races times $racers copies started at once left exactly one"
echo "guard checks passed"
