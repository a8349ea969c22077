#!/usr/bin/env python3
"""Helpers of ring.sh: watch the disk audio output grow, and read it back.

monitor OUT.raw LOG STOPFILE
    Appends "real_time size" to LOG each time OUT.raw grows, until STOPFILE
    exists. The disk driver writes each mixed buffer as it plays it, so these
    pairs say when each stretch of sound would have been heard.
analyse OUT.raw LOG EVENTS SOUND_DIR
    Checks the captured sound against the events of ring.sh and prints the
    figures. Exit status 1 on a failed check.
"""
import array
import ctypes
import os
import sys
import time

RATE = 44100
FRAME_BYTES = 4  # S16LE stereo
LOUD = 1000      # a sample this far from zero is sound, not silence
QUIET = 200      # below this everywhere, a stretch counts as silent


def monitor(raw, log, stop):
    last = -1
    with open(log, "w") as out:
        while not os.path.exists(stop):
            try:
                size = os.stat(raw).st_size
            except FileNotFoundError:
                size = -1
            if size != last:
                out.write("%.6f %d\n" % (time.time(), size))
                last = size
            time.sleep(0.0005)


class Chunk(ctypes.Structure):
    _fields_ = [("allocated", ctypes.c_int), ("abuf", ctypes.POINTER(ctypes.c_uint8)),
                ("alen", ctypes.c_uint32), ("volume", ctypes.c_uint8)]


def decode_sounds(sound_dir, names):
    """Left channel of each file, decoded by the same mixer library and at
    the same rate and format as the clock plays it."""
    os.environ["SDL_AUDIODRIVER"] = "dummy"
    sdl = ctypes.CDLL("libSDL2-2.0.so.0")
    mixer = ctypes.CDLL("libSDL2_mixer-2.0.so.0")
    sdl.SDL_RWFromFile.restype = ctypes.c_void_p
    sdl.SDL_RWFromFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    mixer.Mix_LoadWAV_RW.restype = ctypes.POINTER(Chunk)
    mixer.Mix_LoadWAV_RW.argtypes = [ctypes.c_void_p, ctypes.c_int]
    if sdl.SDL_Init(0x10) != 0 or mixer.Mix_OpenAudio(RATE, 0x8010, 2, 1024) != 0:
        sys.exit("cannot open the mixer to decode the reference sounds")
    refs = {}
    for name in names:
        rw = sdl.SDL_RWFromFile(os.path.join(sound_dir, name).encode(), b"rb")
        chunk = mixer.Mix_LoadWAV_RW(rw, 1)
        if not chunk:
            sys.exit("cannot decode " + name)
        samples = array.array("h")
        samples.frombytes(ctypes.string_at(chunk.contents.abuf, chunk.contents.alen))
        refs[name] = samples[0::2]
    return refs


class Capture:
    def __init__(self, raw, log):
        data = array.array("h")
        with open(raw, "rb") as f:
            data.frombytes(f.read())
        self.left = data[0::2]
        self.writes = []  # (real time, bytes in the file by then)
        with open(log) as f:
            for line in f:
                t, size = line.split()
                if int(size) > 0:
                    self.writes.append((float(t), int(size)))

    def write_of(self, frame):
        """Index of the write that brought `frame`."""
        byte = frame * FRAME_BYTES
        for i, (t, size) in enumerate(self.writes):
            if size > byte:
                return i
        sys.exit("frame %d was never seen written" % frame)

    def time_of(self, frame):
        """Real time at which `frame` was heard: the write that brought it,
        plus its place in that buffer."""
        i = self.write_of(frame)
        before = self.writes[i - 1][1] if i > 0 else 0
        return self.writes[i][0] + (frame * FRAME_BYTES - before) / (RATE * FRAME_BYTES)

    def frame_at(self, real_time):
        """Frames written by `real_time`."""
        size = 0
        for t, s in self.writes:
            if t > real_time:
                break
            size = s
        return size // FRAME_BYTES


def first_loud(samples, start, end=None):
    end = len(samples) if end is None else min(end, len(samples))
    for i in range(start, end):
        if abs(samples[i]) > LOUD:
            return i
    return None


def peak(samples, start, end):
    part = samples[max(start, 0):max(end, 0)]
    return max(max(part), -min(part)) if part else 0


def correlation(a, b):
    n = min(len(a), len(b))
    sab = saa = sbb = 0
    for i in range(n):
        x, y = a[i], b[i]
        sab += x * y
        saa += x * x
        sbb += y * y
    return sab / ((saa * sbb) ** 0.5) if saa and sbb else 0.0


def looped(ref, start, n):
    return [ref[(start + i) % len(ref)] for i in range(n)]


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
    w = cap.write_of(start)
    print("ring heard %.1f ms after the minute boundary (first loud sample %.1f ms); "
          "the output is written in blocks of %.1f ms"
          % (ring_delay * 1000, loud_delay * 1000,
             (cap.writes[w][1] - cap.writes[w - 1][1]) * 1000 / (RATE * FRAME_BYTES)))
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
    gaps = [(cap.time_of(b) - cap.time_of(a)) * 1000 for a, b in zip(onsets, onsets[1:])]
    if gaps:
        print("held Up for %.2f s: %d feedback sounds, %.0f to %.0f ms apart"
              % (events["hold_end"] - events["hold_start"], len(onsets), min(gaps), max(gaps)))
    return failures


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "monitor":
        monitor(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "analyse":
        failures = analyse(*sys.argv[2:])
        for f in failures:
            print("FAIL: " + f, file=sys.stderr)
        sys.exit(1 if failures else 0)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
