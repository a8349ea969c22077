# Helpers of the end-to-end scripts: they run on the private X server that
# x11-run.sh gives, against the real executable. Source it with bash.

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

# Gives the focus to window $1 and checks that it took it.
focus() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || return 1
    [ "$(xdotool getactivewindow)" = "$(($1))" ]
}

# A working directory that holds the program's assets and nothing else.
make_workdir() {
    local dir
    dir=$(mktemp -d)
    ln -s "$1/IMAGE" "$dir/IMAGE"
    ln -s "$1/SOUND" "$dir/SOUND"
    echo "$dir"
}

# Starts capture.py recording FIFO $1 (made here) into $2 and its log $3;
# sets recorder. Stop it with `kill $recorder; wait $recorder`.
start_recorder() {
    mkfifo "$1" || fail "mkfifo $1"
    python3 "$(dirname "${BASH_SOURCE[0]}")/capture.py" record "$1" "$2" "$3" &
    recorder=$!
    for _ in $(seq 200); do
        [ -e "$3" ] && return 0
        sleep 0.05
    done
    fail "the recorder did not start"
}

# Waits until window $1 shows the clock's picture: its top-left pixel is
# no longer black. Keys held before the first frame are not seen.
wait_drawn() {
    for _ in $(seq 200); do
        [ "$(import -window "$1" -crop 1x1+2+2 -depth 8 txt:- 2>/dev/null | grep -c '#000000')" = 0 ] && return 0
        sleep 0.05
    done
    return 1
}

# Holds key $1 for $2 seconds (default 0.08): the program polls held keys,
# so a plain `xdotool key` is over before a frame sees it. One xdotool call,
# so that its start-up does not lengthen the hold.
hold_key() {
    xdotool keydown "$1" sleep "${2:-0.08}" keyup "$1"
}

# Writes SOUND/$1, a sine tone of $2 seconds at $3 Hz; WAV files 16-bit.
tone() {
    local bits=""
    case $1 in *.wav) bits="-b 16" ;; esac
    sox -n -r 44100 -c 1 $bits "SOUND/$1" synth "$2" sine "$3" vol 0.5 || fail "sox: $1"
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
