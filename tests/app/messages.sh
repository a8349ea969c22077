#!/bin/bash
# What the program says on standard error as it starts: nothing on a normal
# start, one line for each picture or sound that is missing or broken, and
# without a sound device one line of its own and none of the sound
# library's. Every line starts with the program's name.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT

# Starts the program in directory $1 with the environment settings that
# follow $2, closes its window once it shows and has said $2 lines (the
# sound device is tried once the sounds are loaded), and leaves its stderr
# in $1/stderr.
run_in() {
    local dir=$1 lines=$2
    shift 2
    cd "$dir" || fail "no folder $dir"
    env "$@" "$bin" 2>stderr &
    local pid=$!
    cd "$work" || exit 1
    local wid
    wid=$(window_of $pid) || fail "no window appeared in $dir"
    for _ in $(seq 100); do
        [ "$(wc -l <"$dir/stderr")" -ge "$lines" ] && break
        sleep 0.05
    done
    wmctrl -ic "$wid"
    wait_exit $pid 10 || fail "the program did not end after its window was closed"
    [ "$exit_status" = 0 ] || fail "closing the window gave $exit_status: $(cat "$dir/stderr")"
}

# A checkout-like folder: the committed files, some of them taken away or
# spoilt.
broken=$work/broken
mkdir -p "$broken"
cp -r "$root/IMAGE" "$root/SOUND" "$broken/"
rm "$broken/IMAGE/clock.png" "$broken/SOUND/COMMIT.wav"
echo "not a picture" >"$broken/IMAGE/FRAME.png"
echo "not a sound" >"$broken/SOUND/calling.mp3"
normal=$(make_workdir "$root")
mv "$normal" "$work/normal"
normal=$work/normal

# folder | environment | the exact stderr. The sound thread's own line (no
# device) comes as the thread gets to it, among the lines of the start.
cases=(
    "$normal|SDL_AUDIODRIVER=dummy|"
    "$broken|SDL_AUDIODRIVER=dummy|varnello: cannot load IMAGE/clock.png: No such file or directory
varnello: cannot load IMAGE/FRAME.png: neither a PNG nor a JPEG picture
varnello: cannot load SOUND/COMMIT.wav: No such file or directory
varnello: cannot load SOUND/calling.mp3: not a sound the decoders know"
    # alsa-lib itself would print lines about the missing card 99. Without a
    # device the sounds are still decoded, so a broken one is still named.
    "$normal|SDL_AUDIODRIVER=alsa AUDIODEV=hw:99|varnello: no sound device (ALSA: Couldn't open audio device: Invalid argument): sounds are not heard until one opens"
    "$broken|SDL_AUDIODRIVER=alsa AUDIODEV=hw:99|varnello: cannot load IMAGE/clock.png: No such file or directory
varnello: cannot load IMAGE/FRAME.png: neither a PNG nor a JPEG picture
varnello: cannot load SOUND/COMMIT.wav: No such file or directory
varnello: cannot load SOUND/calling.mp3: not a sound the decoders know
varnello: no sound device (ALSA: Couldn't open audio device: Invalid argument): sounds are not heard until one opens"
)
for case in "${cases[@]}"; do
    IFS='|' read -r -d '' dir env expected <<<"$case"
    expected=${expected%$'\n'}
    # shellcheck disable=SC2086
    run_in "$dir" "$(printf '%s' "$expected" | grep -c .)" $env
    got=$(sort "$dir/stderr")
    expected=$(sort <<<"$expected")
    [ "$got" = "$expected" ] || fail "with $env in ${dir#"$work"/}, stderr was:
$got
instead of:
$expected"
done

# Whatever sound the machine has, the sound library says nothing itself.
unset SDL_AUDIODRIVER AUDIODEV
run_in "$normal" 0
if grep -v '^varnello: ' "$normal/stderr"; then
    fail "lines without the program's name on a start with the machine's own sound"
fi
echo "message checks passed"
