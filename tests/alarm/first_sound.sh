#!/bin/bash
# The first sounds after a silence. The clock closes its sound device once
# it has been silent for some seconds; each key's sound is heard within
# 50 ms of the key all the same: the cursor sound after a minute of
# silence, then the preview, COMMIT and CANCEL, each after the device has
# closed again. The disk driver writes into a FIFO that a recorder stamps.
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
mkdir SAVE_DATA
printf %02d $(((10#$(date +%H) + 12) % 24)) >SAVE_DATA/hour.txt
printf 00 >SAVE_DATA/minutes.txt
printf 0 >SAVE_DATA/alarm_sound_no.txt

start_recorder pipe out.raw writes
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "$bin" 3>pipe 2>/dev/null &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
focus "$wid" || fail "cannot focus the clock"
wait_drawn "$wid" || fail "the clock drew nothing"

# key KEY SOUND SILENCE: waits SILENCE seconds, presses KEY and notes the
# time the X server took it and the sound it should start.
key() {
    local until=$(($(date +%s) + $3))
    while [ "$(date +%s)" -lt "$until" ]; do sleep 0.2; done
    echo "$1 $2 $3 $(python3 "$root/tests/support/xprobe.py" key "$1" 0.08)" >>keys || fail "xprobe key $1"
}
key Down CURSOR_SOUND.wav 60  # the cursor to the sound row
key Right calling.mp3 7       # to the sound: the preview of CALLING
key Return COMMIT.wav 8       # armed
key Escape CANCEL.wav 7       # disarmed
sleep 0.5
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
kill $recorder
wait $recorder
python3 "$here/first_sound.py" out.raw writes keys SOUND || fail "captured sound"
echo "first sound checks passed"
