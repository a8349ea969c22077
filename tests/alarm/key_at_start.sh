#!/bin/bash
# A key pressed as soon as the window shows, while the clock's sounds are
# still being decoded (the alarm sounds here are long): Down, held for one
# key press, moves the cursor in one of the first frames and its cursor
# sound is heard all the same, once it is decoded. A key held from before
# the window shows is not taken, as it may be the one that started the
# clock. The disk driver writes into a FIFO that a recorder stamps.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
cd "$work" || exit 1
trap 'xdotool keyup Down; kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ln -s "$root/IMAGE" IMAGE
tone_sounds
# Alarm sounds that take a while to decode, after the cursor sound.
for sound in calling.mp3:523 emargency_calling.mp3:740 factory_siren1.mp3:988; do
    tone "${sound%:*}" 40 "${sound#*:}"
done

start_recorder pipe out.raw writes
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "$bin" 3>pipe 2>err &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
focus "$wid" || fail "the window did not take the focus"
xdotool keydown Down
sleep 0.08
xdotool keyup Down
wait_drawn "$wid" || fail "the clock drew nothing"
sleep 1
wmctrl -ic "$wid"
wait_exit $pid 5 || fail "program did not end after its window was closed"
[ "$exit_status" = 0 ] || fail "closing the window gave $exit_status"
kill $recorder
wait $recorder

python3 - "$root/tests/support" <<'PY' || fail "captured sound"
import sys
sys.path.insert(0, sys.argv[1])
from capture import RATE, Capture, first_loud, report, tone_at

cap = Capture("out.raw", "writes")
onset = first_loud(cap.left, 0)
failures = []
if onset is None:
    failures.append("the key pressed at the start was not heard")
else:
    tone = tone_at(cap.left, onset, 3, RATE // 100)
    print("heard %.0f Hz %.2f s into the sound written" % (tone, onset / RATE))
    if not abs(tone - 1400) < 140:
        failures.append("heard %.0f Hz, not the cursor sound's 1400 Hz" % tone)
report(failures)
PY
echo "key at start checks passed"
