#!/usr/bin/env python3
"""Checks the sound that fallback.sh captured: after arming, silence until
the alarm minute, then emargency_calling.mp3 looped whole until Escape.
fallback_audio.py OUT.raw LOG EVENTS SOUND_DIR; exit status 1 on a failed
check.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import (QUIET, RATE, Capture, correlation, decode_sounds, first_loud,  # noqa: E402
                     peak, report)

RINGS = "emargency_calling.mp3"
OTHER = "factory_siren1.mp3"


def analyse(raw, log, events_path, sound_dir):
    events = {}
    with open(events_path) as f:
        for line in f:
            name, value = line.split()
            events[name] = float(value)  # the last arm counts
    refs = decode_sounds(sound_dir, [RINGS, OTHER, "COMMIT.wav"])
    cap = Capture(raw, log)
    c = cap.left
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)
        return ok

    # The arming sound starts when the frame loop sees the key, which a busy
    # machine delays; after it, nothing may play until the alarm minute.
    escape = cap.frame_at(events["escape"])
    commit = first_loud(c, cap.frame_at(events["arm"]), escape)
    if not check(commit is not None, "no arming sound"):
        return failures
    quiet_from = commit + len(refs["COMMIT.wav"]) + RATE // 20
    onset = first_loud(c, quiet_from, escape)
    if not check(onset is not None, "nothing was heard before Escape"):
        return failures
    check(peak(c, quiet_from, onset - 4) < QUIET, "sound between arming and the ring")
    delay = cap.time_of(onset) - events["boundary"]
    print("ring heard %.0f ms after the minute boundary" % (delay * 1000))
    check(-0.002 < delay < 0.5, "the ring did not start at the alarm minute")

    # Which sound: each reference lined up on the onset.
    window = RATE // 20
    scores = {}
    for name in (RINGS, OTHER):
        ref = refs[name]
        r0 = first_loud(ref, 0)
        scores[name] = max((correlation(c[onset - r0 + s:onset - r0 + s + window], ref[:window]), onset - r0 + s)
                           for s in range(-24, 25))
    print("match of the ring: %s %.3f, %s %.3f" % (RINGS, scores[RINGS][0], OTHER, scores[OTHER][0]))
    check(scores[RINGS][0] > 0.95, "the ring is not " + RINGS)
    check(scores[OTHER][0] < 0.5, "the ring resembles " + OTHER)

    # Looped whole until Escape: sample by sample against the sound repeated.
    start = scores[RINGS][1]
    ref = refs[RINGS]
    gain = sum(c[start + i] * ref[i] for i in range(window)) / sum(x * x for x in ref[:window])
    stop = None
    for i in range(escape - start + RATE):
        if abs(c[start + i] - gain * ref[i % len(ref)]) > max(64, abs(gain) * 64):
            stop = start + i
            break
    if not check(stop is not None, "the alarm did not stop after Escape"):
        return failures
    rang = (stop - start) / RATE
    print("rang %.2f s, %.1f loops; Escape to silence %.0f ms"
          % (rang, rang * RATE / len(ref), (cap.time_of(stop) - events["escape"]) * 1000))
    check(rang * RATE > 2 * len(ref), "the ring did not loop")
    check(-0.005 < cap.time_of(stop) - events["escape"] < 0.25, "the ring did not stop at Escape")
    return failures


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    report(analyse(*sys.argv[1:]))


if __name__ == "__main__":
    main()
