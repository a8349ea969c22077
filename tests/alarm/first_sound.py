#!/usr/bin/env python3
"""Checks the sound that first_sound.sh captured: first_sound.py OUT.raw LOG
KEYS SOUND_DIR [server], where each line of KEYS is "key sound_file silence
time_pressed [server_ms]". With "server" the sound was recorded from a sound
server's sink, which the script saw without the clock's stream before each
key; server_ms, the time that server took to give a bare client a stream,
is added to the bound.
Exit status 1 on a failed check.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import (RATE, Capture, decode_sounds, first_loud, heard_after, pitch,  # noqa: E402
                     report, tone_at)


def main():
    if len(sys.argv) not in (5, 6) or sys.argv[5:] not in ([], ["server"]):
        sys.exit(__doc__)
    server = len(sys.argv) == 6
    cap = Capture(sys.argv[1], sys.argv[2], not server)
    failures = []
    with open(sys.argv[3]) as f:
        keys = [line.split() for line in f]
    refs = decode_sounds(sys.argv[4], [k[1] for k in keys])
    for name, sound, silence, pressed, *server_ms in keys:
        pressed = float(pressed)
        bound = 50 + float(server_ms[0]) if server_ms else 50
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
        # Three readings over the shortest sound's 40 ms.
        tone = tone_at(cap.left, heard[1], 3, RATE // 100)
        print("%-6s after %s s of silence: %s heard %.1f ms after the key%s"
              % (name, silence, sound, delay,
                 ", the server's share %s ms" % server_ms[0] if server_ms else ""))
        if not abs(tone - hz) < 0.1 * hz:
            failures.append("%s: heard %.0f Hz, not the %.0f Hz of %s" % (name, tone, hz, sound))
        if not -2 < delay < bound:
            failures.append("%s: heard %.1f ms after the key" % (name, delay))
    report(failures)


if __name__ == "__main__":
    main()
