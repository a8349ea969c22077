# Helpers for the end-to-end scripts: they run on the private X server that
# x11-run.sh gives, against the real executable.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Prints the id of the first top-level window whose column $1 in `wmctrl -lp`
# is $2 (3: process id, 5: title) once the window manager has mapped it.
find_window() {
    local wid
    for _ in $(seq 200); do
        wid=$(wmctrl -lp 2>/dev/null | awk -v f="$1" -v v="$2" '$f == v { print $1; exit }')
        if [ -n "$wid" ]; then
            echo "$wid"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

window_of() { find_window 3 "$1"; }
# For programs that do not tell their process id.
window_titled() { find_window 5 "$1"; }

# A working directory that holds the program's assets and nothing else.
make_workdir() {
    local dir
    dir=$(mktemp -d)
    ln -s "$1/IMAGE" "$dir/IMAGE"
    ln -s "$1/SOUND" "$dir/SOUND"
    echo "$dir"
}

# Holds key $1 for $2 seconds (default 0.08): the program polls held keys,
# so a plain `xdotool key` is over before a frame sees it. One xdotool call,
# so that its start-up does not lengthen the hold.
hold_key() {
    xdotool keydown "$1" sleep "${2:-0.08}" keyup "$1"
}

# Waits up to $2 seconds for child process $1 to end and sets exit_status.
wait_exit() {
    local pid=$1 deadline=$((SECONDS + $2))
    while [ -e /proc/"$pid" ] && [ "$(awk '{ print $3 }' /proc/"$pid"/stat 2>/dev/null)" != Z ]; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
    wait "$pid"
    exit_status=$?
}
