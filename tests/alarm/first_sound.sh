#!/bin/bash
# The first sounds after a silence. The clock closes its sound device once
# it has been silent for some seconds; each key's sound is heard within
# 50 ms of the key all the same: the cursor sound after the silence that
# follows the start (the clock's minute turns in it), then the preview,
# COMMIT and CANCEL, each after the device has closed again. The disk
# driver writes into a FIFO that a recorder stamps.
set -u
bin=$1
root=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ln -s "$root/IMAGE" IMAGE
tone_sounds
# An alarm time half a day away, so that arming prepares no sound now.
saved_settings "$(printf %02d $(((10#$(date +%H) + 12) % 24)))" 00 0

start_recorder pipe out.raw writes
LD_PRELOAD=$faketime_lib FAKETIME=$(minute_turns_at $(($(date +%s) + 3))) FAKETIME_DONT_FAKE_MONOTONIC=1 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "$bin" 3>pipe 2>/dev/null &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"

# While the device is open the disk driver holds a descriptor of the FIFO
# of its own beside the clock's fd 3.
device_open() {
    [ "$(find /proc/$pid/fd -lname "$work/pipe" 2>/dev/null | wc -l)" != 1 ]
}

# Seconds since the recorder last read anything.
silent_for() {
    echo "$(date +%s.%N) $(tail -n1 writes | cut -d' ' -f1)" | awk '{ printf "%.2f", $1 - $2 }'
}

# key KEY SOUND: waits until the device has closed and nothing has been
# written for a second, presses KEY and notes the silence, the time the X
# server took the key and the sound it should start.
key() {
    for _ in $(seq 400); do
        if ! device_open && awk -v s="$(silent_for)" 'BEGIN { exit s < 1 }'; then
            break
        fi
        sleep 0.05
    done
    device_open && fail "the sound device did not close before $1"
    echo "$1 $2 $(silent_for) $(python3 "$root/tests/support/xprobe.py" key "$1" 0.08)" >>keys ||
        fail "xprobe key $1"
}
key Down CURSOR_SOUND.wav  # the cursor to the sound row
key Right calling.mp3      # to the sound: the preview of CALLING
key Return COMMIT.wav      # armed
key Escape CANCEL.wav      # disarmed
sleep 0.5
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
kill $recorder
wait $recorder
python3 "$here/first_sound.py" out.raw writes keys SOUND || fail "captured sound"
echo "first sound checks passed"
