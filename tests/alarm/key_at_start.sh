#!/bin/bash
# A key held while the clock starts, when its first frames come before its
# sounds are decoded: Down, held from before the window shows, moves the
# cursor in one of the first frames and its cursor sound is heard all the
# same, once it is decoded. The disk driver writes into a FIFO that a
# recorder stamps.
set -u
bin=$1
root=$2
. "$root/tests/support/lib.sh"

work=$(mktemp -d)
cd "$work" || exit 1
trap 'xdotool keyup Down; kill -9 $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ln -s "$root/IMAGE" IMAGE
tone_sounds

start_recorder pipe out.raw writes
# The window manager gives the new window the focus, and SDL then takes
# the keys already held.
xdotool keydown Down
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/fd/3 "$bin" 3>pipe 2>err &
pid=$!
wid=$(window_of $pid) || fail "no window appeared"
wait_drawn "$wid" || fail "the clock drew nothing"
sleep 0.3
xdotool keyup Down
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
    failures.append("the key held at the start was not heard")
else:
    tone = tone_at(cap.left, onset, 3, RATE // 100)
    print("heard %.0f Hz %.2f s into the sound written" % (tone, onset / RATE))
    if not abs(tone - 1400) < 140:
        failures.append("heard %.0f Hz, not the cursor sound's 1400 Hz" % tone)
report(failures)
PY
echo "key at start checks passed"
