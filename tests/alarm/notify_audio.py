#!/usr/bin/env python3
"""Checks when the alarm sound was heard in what notify.sh captured:
notify_audio.py OUT.raw LOG EVENTS SOUND_DIR ALARM, where each line of
EVENTS is "ring TIME" (the alarm should start ringing then) or "stop TIME"
(Stop or Escape pressed then), in order, and ALARM the alarm sound's file.
A ring is heard within 0.5 s of its time; after a stop the alarm's tone is
gone within 0.2 s (the CANCEL sound, of another pitch, may play). A stop's
time is stamped once the X server or the bus took it, which a loaded machine
may do late: the tone may go a little before. Prints the delays; exit status
1 on a failed check.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import RATE, Capture, decode_sounds, first_loud, pitch, report, tone_level  # noqa: E402

WINDOW = RATE // 100   # frames per level reading
PRESENT = 2000         # the alarm's tone at least this loud: it rings
ABSENT = 500           # below this it is gone...
GONE_FOR = 0.3         # ...when it stays so this long (longer than a loop's seam)


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    cap = Capture(sys.argv[1], sys.argv[2])
    with open(sys.argv[3]) as f:
        events = [(name, float(t)) for name, t in (line.split() for line in f)]
    ref = decode_sounds(sys.argv[4], [sys.argv[5]])[sys.argv[5]]
    lead = first_loud(ref, 0) / RATE
    hz = pitch(ref, first_loud(ref, 0))
    c = cap.left
    failures = []

    def level(frame):
        return tone_level(c, frame, WINDOW, hz)

    def rings_from(real_time):
        """Real time the alarm's tone starts after real_time, or None."""
        frame = cap.frame_at(real_time)
        while frame + WINDOW <= len(c):
            if level(frame) >= PRESENT:
                return cap.time_of(frame)
            frame += WINDOW
        return None

    def gone_from(real_time):
        """Real time from which the tone stays away, after real_time."""
        frame = cap.frame_at(real_time)
        quiet_from = None
        while frame + WINDOW <= len(c):
            if level(frame) >= ABSENT:
                quiet_from = None
            elif quiet_from is None:
                quiet_from = frame
            elif (frame - quiet_from) / RATE >= GONE_FOR:
                return cap.time_of(quiet_from)
            frame += WINDOW
        return cap.time_of(quiet_from) if quiet_from is not None else None

    heard = None   # the real time the last ring was heard
    for name, when in events:
        if name == "ring":
            start = rings_from(when - 0.1)
            if start is None:
                failures.append("no ring after %.3f" % when)
                continue
            heard = start
            delay = start - lead - when
            print("the ring was heard %.1f ms after its time" % (delay * 1000))
            if not -0.002 < delay < 0.5:
                failures.append("the ring was heard %.3f s after its time, not within 0.5 s" % delay)
        else:
            # A stop soon after the ring: the silence before the ring is
            # not the ring going.
            gone = gone_from(max(when - 0.5, heard or 0))
            if gone is None:
                failures.append("the ring went on after the stop at %.3f" % when)
                continue
            delay = gone - when
            print("the ring stopped %.1f ms after the stop" % (delay * 1000))
            if not -0.02 < delay < 0.2:
                failures.append("the ring stopped %.3f s after the stop, not within 0.2 s" % delay)
    report(failures)


if __name__ == "__main__":
    main()
