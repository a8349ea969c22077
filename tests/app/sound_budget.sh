#!/bin/bash
# A sound file far beyond what a clock plays, in place of one of the clock's
# sounds: a sparse 1 GiB WAV, or a small MP3 that decodes to twenty minutes.
# The clock refuses it before decoding, says so in one line that names the
# file as the system writes paths, and its resident memory never passes
# 100 MB. The shipped sounds load as they are. The time to the first frame
# and the peak memory of each start are printed.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"
export SDL_AUDIODRIVER=dummy

work=$(mktemp -d)
cd "$work" || exit 1
trap 'kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ln -s "$root/IMAGE" IMAGE

# A WAV header (16-bit stereo 44.1 kHz) declaring all of a 1 GiB file as
# sound, the rest a hole.
sparse_wav() {
    python3 -c 'import struct, sys
size = 1 << 30
sys.stdout.buffer.write(b"RIFF" + struct.pack("<I", size - 8) + b"WAVEfmt " +
    struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" + struct.pack("<I", size - 44))' >"$1"
    truncate -s 1G "$1"
}
long_mp3() { sox -n -r 8000 -c 1 -C 8 "$1" synth 1200 sine 440 vol 0.5 2>/dev/null; }

# file in SOUND/ | how it is made | the line the clock must say
cases=(
    "|true|"
    "CURSOR_SOUND.wav|sparse_wav|varnello: cannot load SOUND/CURSOR_SOUND.wav: the file is larger than 64 MiB"
    "calling.mp3|long_mp3|varnello: cannot load SOUND/calling.mp3: it plays longer than 5 minutes"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name make line <<<"$case"
    rm -rf SOUND
    cp -r "$root/SOUND" SOUND
    [ -z "$name" ] || { rm "SOUND/$name" && $make "SOUND/$name"; } || fail "cannot make $name"
    started=$(date +%s%N)
    "$bin" 2>err &
    pid=$!
    wid=$(window_of $pid) || fail "${name:-shipped}: no window appeared"
    wait_drawn "$wid" || fail "${name:-shipped}: no frame within 10 s"
    drawn=$(date +%s%N)
    peak_kb=$(awk '$1 == "VmHWM:" { print $2 }' /proc/$pid/status)
    wmctrl -ic "$wid"
    wait_exit $pid 10 || fail "${name:-shipped}: the clock did not end after its window was closed"
    [ "$exit_status" = 0 ] || fail "${name:-shipped}: closing the window gave $exit_status"
    [ "$(cat err)" = "$line" ] || fail "${name:-shipped}: the clock said '$(cat err)', not '$line'"
    echo "${name:-shipped sounds}: first frame after $(((drawn - started) / 1000000)) ms, peak memory $((peak_kb / 1024)) MB"
    [ "$peak_kb" -lt $((100 * 1024)) ] || fail "${name:-shipped}: peak memory $((peak_kb / 1024)) MB"
done
echo "sound budget checks passed"
