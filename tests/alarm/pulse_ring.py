#!/usr/bin/env python3
"""Checks what pulse_ring.sh recorded from the sound server's sink:
pulse_ring.py SCENARIO BOUNDARY SERVER_UP ESCAPE FOLDER, with the real
times of the alarm minute, of the last server answering and of Escape, and
the folder holding rec1/rec2 (.raw, .log), clock.err and work/SOUND.
Exit status 1 on a failed check.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import (QUIET, RATE, Capture, decode_sounds, first_loud,  # noqa: E402
                     heard_after, peak, pitch, report, tone_at)

ALARM = "calling.mp3"
# (the recording the ring is heard on again, from when, within how long,
# the lines said on stderr of a loop: at least, at most; of a dropped
# sound). While the alarm rings without a device the clock says so once; a
# restart while ringing may be over before the clock tried the device,
# which is then not worth a line. Enter without a server is said once.
EXPECTED = {
    "restart_before": ("rec2", "boundary", 1.0, (0, 0), 0),
    "restart_ringing": ("rec2", "up", 3.0, (0, 1), 0),
    "absent": ("rec2", "up", 3.0, (1, 1), 0),
    "early_key": ("rec2", "boundary", 1.0, (0, 0), 1),
}


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    scenario, folder = sys.argv[1], sys.argv[5]
    times = {"boundary": float(sys.argv[2]), "up": float(sys.argv[3])}
    escape = float(sys.argv[4])
    ref = decode_sounds(os.path.join(folder, "work", "SOUND"), [ALARM])[ALARM]
    lead = first_loud(ref, 0)
    alarm_hz = pitch(ref, lead)
    failures = []

    def ring(name, after):
        """When the alarm sound started on recording `name` after a time."""
        cap = Capture(os.path.join(folder, name + ".raw"), os.path.join(folder, name + ".log"), False)
        heard = heard_after(cap, after)
        if heard is None:
            failures.append("%s: no sound after %.3f" % (name, after))
            return cap, None
        hz = tone_at(cap.left, heard[1], 11, RATE // 20)
        if abs(hz - alarm_hz) > 0.1 * alarm_hz:
            failures.append("%s: heard %.0f Hz, not the alarm's %.0f Hz" % (name, hz, alarm_hz))
        return cap, heard[0] - lead / RATE

    boundary = times["boundary"]
    if scenario == "restart_ringing":
        _, start = ring("rec1", boundary - 1)
        if start is not None:
            print("rang %.1f ms after the minute on the first server" % ((start - boundary) * 1000))
            if not -0.002 < start - boundary < 1.0:
                failures.append("the first ring was not heard within 1 s of the minute")
    name, since, limit, lines, dropped = EXPECTED[scenario]
    cap, start = ring(name, times[since] - 1 if since == "boundary" else times[since])
    if start is not None:
        delay = start - times[since]
        print("%s: heard %.1f ms after %s" % (scenario, delay * 1000,
                                              "the minute" if since == "boundary" else "the new server answered"))
        if not (-0.002 if since == "boundary" else 0) < delay + (0.002 if since == "up" else 0) < limit:
            failures.append("heard %.3f s after %s, not within %.0f s" % (delay, since, limit))
        c = cap.left
        if peak(c, cap.frame_at(escape - 0.5), cap.frame_at(escape)) < 10 * QUIET:
            failures.append("the alarm was not heard up to Escape")
        after = peak(c, cap.frame_at(escape + 0.4), cap.frame_at(escape + 1.3))
        if after >= QUIET:
            failures.append("sound went on after Escape (peak %d)" % after)
        print("Escape at +%.1f s: silent after it" % (escape - times[since]) if after < QUIET else "")
    with open(os.path.join(folder, "clock.err")) as f:
        said = [line.rstrip() for line in f if "no sound device" in line]
    for line in said:
        print("said: " + line)
    loops = [line for line in said if "looping" in line]
    if not lines[0] <= len(loops) <= lines[1] or len(said) - len(loops) != dropped:
        failures.append("said %d lines of no sound device, not %d to %d about the loop and %d else"
                        % ((len(said),) + lines + (dropped,)))
    report(failures)


if __name__ == "__main__":
    main()
