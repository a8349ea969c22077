#!/bin/bash
# Where the clock keeps its files, as users start it from folders outside
# the checkout. The build-tree program is portable whatever the working
# folder holds: from a folder with sounds and settings but no pictures it
# reads and writes that folder's settings, and from an empty folder it shows
# a black surface with the light-green box and makes SAVE_DATA and ACCESS
# there. The installed program uses its own data and the user's state
# folder, and leaves a working folder with pictures and settings untouched.
# Each case arms with Enter and checks the bytes saved.
# Usage: folders.sh BIN ROOT BUILD_DIR
set -u
bin=$1
root=$2
build=$3
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"

# One pixel of window $1 as RRGGBB.
pixel() { import -window "$1" -crop "1x1+$2+$3" -depth 8 txt:- 2>/dev/null | sed -n '2s/.*#\([0-9A-F]\{6\}\).*/\1/p'; }
# Waits until pixel ($2, $3) of window $1 is $4.
wait_pixel() {
    for _ in $(seq 200); do
        [ "$(pixel "$1" "$2" "$3")" = "$4" ] && return 0
        sleep 0.05
    done
    return 1
}
# The loudest sample of raw S16LE sound in file $1.
loudest() {
    python3 -c 'import array, sys; a = array.array("h", open(sys.argv[1], "rb").read()); print(max(map(abs, a), default=0))' "$1"
}
# Every file below folder $1 with its bytes, to tell whether it changed.
listing() { (cd "$1" && find . -printf '%p %y %s\n' | LC_ALL=C sort && find . -type f -exec sha1sum {} + | LC_ALL=C sort); }

# case | program | what the working folder holds | BELs | the saved folder | hour, minutes, sound saved | top-left pixel
cases="sounds-and-settings|$bin|SOUND SAVE_DATA|0|start|06 29 1|000000
empty|$bin||3|start|00 00 0|000000
installed|$work/prefix/bin/varnello|IMAGE SAVE_DATA|3|home/.local/state/varnello|00 00 0|picture"

while IFS='|' read -r name program holds bels saved bytes top_left; do
    dir=$work/$name
    mkdir -p "$dir/start" "$dir/home"
    cd "$dir/start" || exit 1
    for folder in $holds; do
        case $folder in
        SOUND) cp -r "$root/SOUND" SOUND ;;
        IMAGE) mkdir IMAGE ;; # no picture: the installed clock must not look here
        SAVE_DATA)
            saved_settings '6\n' 29 1
            ;;
        esac
    done
    before=$(listing .)
    : >"$dir/out"
    # A session names its bus; without one, libdbus would start one and note
    # it under $HOME.
    env -u XDG_STATE_HOME HOME="$dir/home" DBUS_SESSION_BUS_ADDRESS=disabled: SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$dir/sound.raw" \
        "$program" >"$dir/out" 2>"$dir/err" &
    pid=$!
    wid=$(window_of $pid) || fail "$name: no window appeared"
    wait_pixel "$wid" 501 101 96C896 || fail "$name: the light-green box did not show"
    corner=$(pixel "$wid" 2 2)
    if [ "$top_left" = picture ]; then
        [ "$corner" != 000000 ] || fail "$name: no background picture"
    else
        [ "$corner" = "$top_left" ] || fail "$name: the top-left pixel is $corner, not $top_left"
    fi
    focus "$wid" || fail "$name: cannot focus the clock"
    for _ in 1 2 3; do
        hold_key Return
        sleep 0.3
        [ -f "$dir/$saved/ACCESS" ] && break
    done
    [ -f "$dir/$saved/ACCESS" ] || fail "$name: Enter made no $saved/ACCESS"
    [ ! -s "$dir/$saved/ACCESS" ] || fail "$name: ACCESS is not empty"
    read -r hour minutes sound <<<"$bytes"
    for file in hour:$hour minutes:$minutes alarm_sound_no:$sound; do
        got=$(cat "$dir/$saved/SAVE_DATA/${file%%:*}.txt" 2>/dev/null)
        [ "$got" = "${file#*:}" ] || fail "$name: ${file%%:*}.txt holds '$got', not '${file#*:}'"
    done
    wmctrl -ic "$wid"
    wait_exit $pid 10 || fail "$name: the clock did not end after its window was closed"
    [ "$exit_status" = 0 ] || fail "$name: closing the window gave $exit_status"
    rang=$(tr -cd '\a' <"$dir/out" | wc -c)
    [ "$rang" = "$bels" ] || fail "$name: $rang BELs, not $bels"
    case $holds in
    *SOUND*) [ "$(loudest "$dir/sound.raw")" -gt 1000 ] || fail "$name: Enter was not heard" ;;
    esac
    if [ "$saved" = start ]; then
        # Only the one-copy guard keeps its lock there.
        [ -z "$(cd "$dir/home" && find . -mindepth 1 ! -path ./.local ! -path ./.local/state \
            ! -path ./.local/state/varnello ! -path './.local/state/varnello/*.lock')" ] ||
            fail "$name: wrote under \$HOME: $(cd "$dir/home" && find .)"
    else
        [ "$(listing .)" = "$before" ] || fail "$name: the working folder changed"
    fi
    echo "$name: read and saved as expected"
done <<<"$cases"
echo "folder checks passed"
