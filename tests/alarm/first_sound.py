#!/usr/bin/env python3
"""Checks the sound that first_sound.sh captured: first_sound.py OUT.raw LOG
KEYS SOUND_DIR [server], where each line of KEYS is "key sound_file silence
time_pressed". With "server" the sound was recorded from a sound server's
sink, which the script saw without the clock's stream before each key.
Exit status 1 on a failed check.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import RATE, Capture, decode_sounds, first_loud, heard_after, pitch, report  # noqa: E402


def main():
    if len(sys.argv) not in (5, 6) or sys.argv[5:] not in ([], ["server"]):
        sys.exit(__doc__)
    server = len(sys.argv) == 6
    cap = Capture(sys.argv[1], sys.argv[2], not server)
    failures = []
    with open(sys.argv[3]) as f:
        keys = [line.split() for line in f]
    refs = decode_sounds(sys.argv[4], [k[1] for k in keys])
    for name, sound, silence, pressed in keys:
        pressed = float(pressed)
        # An MP3 begins with the encoder's silence: the sound starts that
        # much before its first loud sample.
        lead = first_loud(refs[sound], 0)
        hz = pitch(refs[sound], lead)
        # The device was closed: nothing was written for a second before.
        if not server and any(pressed - 1.0 < t < pressed for t, _ in cap.writes):
            failures.append("%s: the sound device was open in the second before the key" % name)
        heard = heard_after(cap, pressed)
        if heard is None:
            failures.append("%s: no sound after the key" % name)
            continue
        delay = (heard[0] - lead / RATE - pressed) * 1000
        tone = pitch(cap.left, heard[1])
        print("%-6s after %s s of silence: %s heard %.1f ms after the key"
              % (name, silence, sound, delay))
        if not abs(tone - hz) < 0.1 * hz:
            failures.append("%s: heard %.0f Hz, not the %.0f Hz of %s" % (name, tone, hz, sound))
        if not -2 < delay < 50:
            failures.append("%s: heard %.1f ms after the key" % (name, delay))
    report(failures)


if __name__ == "__main__":
    main()
