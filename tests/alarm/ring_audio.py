#!/usr/bin/env python3
"""Checks the sound that ring.sh captured against its events and prints the
figures: ring_audio.py OUT.raw LOG EVENTS SOUND_DIR. Exit status 1 on a
failed check.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import (QUIET, RATE, Capture, correlation, decode_sounds,  # noqa: E402
                     first_loud, peak, report)


def analyse(raw, log, events_path, sound_dir):
    events = {}
    with open(events_path) as f:
        for line in f:
            name, value = line.split()
            events[name] = float(value)
    alarm_names = ["calling.mp3", "emargency_calling.mp3", "factory_siren1.mp3"]
    refs = decode_sounds(sound_dir, alarm_names + ["COMMIT.wav", "CANCEL.wav"])
    chosen = alarm_names[int(events["sound_no"])]
    cap = Capture(raw, log)
    c = cap.left
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)
        return ok

    boundary = events["boundary"]
    # After the arming sound, nothing may play until the alarm minute.
    quiet_from = cap.frame_at(events["arm"]) + len(refs["COMMIT.wav"]) + RATE // 10
    onset = first_loud(c, quiet_from)
    if not check(onset is not None, "the alarm never sounded"):
        return failures
    check(peak(c, quiet_from, onset - 4) < QUIET, "sound between arming and the ring")

    # Which sound: line each decoded alarm sound up on the onset and compare.
    window = RATE // 20
    scores = {}
    for name in alarm_names:
        ref = refs[name]
        r0 = first_loud(ref, 0)
        best = (-2.0, 0)
        for shift in range(-24, 25):
            k = onset - r0 + shift
            best = max(best, (correlation(c[k:k + window], ref[:window]), k))
        scores[name] = best
    start = scores[chosen][1]
    print("match of the ring with each alarm sound: " +
          ", ".join("%s %.3f" % (n, scores[n][0]) for n in alarm_names))
    check(scores[chosen][0] > 0.95, "the ring is not %s" % chosen)
    for name in alarm_names:
        if name != chosen:
            check(scores[name][0] < 0.5, "the ring resembles %s" % name)

    ring_delay = cap.time_of(start) - boundary
    loud_delay = cap.time_of(onset) - boundary
    print("ring heard %.1f ms after the minute boundary (first loud sample %.1f ms); "
          "the output is written in blocks of %.1f ms"
          % (ring_delay * 1000, loud_delay * 1000, cap.block_ms()))
    check(ring_delay > -0.002, "the ring started before the minute")
    check(ring_delay < 0.5, "the ring started late")
    check(events["focus_other_from"] < boundary and events["focus_other_until"] > boundary + 1,
          "another window did not hold the focus at the alarm minute")

    # The chosen sound alone, looped whole, until Escape: sample by sample
    # against the decoded sound repeated.
    ref = refs[chosen]
    gain = sum(c[start + i] * ref[i] for i in range(window)) / sum(x * x for x in ref[:window])
    esc_frame = cap.frame_at(events["escape"])
    stop = None
    for i in range(esc_frame - start + RATE):
        if abs(c[start + i] - gain * ref[i % len(ref)]) > max(64, abs(gain) * 64):
            stop = start + i
            break
    if not check(stop is not None, "the alarm did not stop after Escape"):
        return failures
    rang = (stop - start) / RATE
    print("rang %.2f s, %.1f loops of the %.2f s sound" % (rang, rang * RATE / len(ref), len(ref) / RATE))
    check(rang * RATE > 1.5 * len(ref), "the ring did not loop")
    stop_delay = cap.time_of(stop) - events["escape"]
    print("Escape to silence: %.1f ms" % (stop_delay * 1000))
    check(stop_delay > -0.005, "the ring changed before Escape was pressed")
    check(stop_delay < 0.25, "the ring went on after Escape")
    after_cancel = stop + len(refs["CANCEL.wav"]) + RATE // 20
    check(peak(c, after_cancel, cap.frame_at(events["hold_navigation"])) < QUIET,
          "sound went on after Escape")

    # The held Up: each step restarts the feedback sound.
    hold_from = cap.frame_at(events["hold_start"])
    hold_to = cap.frame_at(events["hold_end"])
    onsets = []
    i = hold_from
    while True:
        i = first_loud(c, i, hold_to)
        if i is None:
            break
        onsets.append(i)
        # skip to the next stretch of at least 20 ms of silence
        quiet = 0
        while i < hold_to and quiet < RATE // 50:
            quiet = quiet + 1 if abs(c[i]) < QUIET else 0
            i += 1
    check(len(onsets) == int(events["held_steps"]),
          "%d feedback sounds for %d steps of the held Up" % (len(onsets), events["held_steps"]))
    # A sound starts at the mixer's next block, so two starts 117 ms apart may
    # be heard up to one block closer. A loaded machine writes a late block
    # and the next at once, which shortens a gap in the stream but not in
    # real time, or the other way round: a key repeated too fast is close in
    # both.
    gaps = [max((b - a) / RATE, cap.time_of(b) - cap.time_of(a)) * 1000 for a, b in zip(onsets, onsets[1:])]
    block = cap.block_ms()
    if gaps:
        print("held Up for %.2f s: %d feedback sounds, %.0f to %.0f ms apart (blocks of %.1f ms)"
              % (events["hold_end"] - events["hold_start"], len(onsets), min(gaps), max(gaps), block))
        check(min(gaps) >= 117 - block, "a held key repeated faster than once per 117 ms")
    return failures


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    report(analyse(*sys.argv[1:]))


if __name__ == "__main__":
    main()
