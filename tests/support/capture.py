"""What the tests share for listening: the raw S16LE stereo sound that the
clock writes through SDL's disk audio driver (or that a recorder takes from
a sound server), when each part of it was heard, and the reference sounds
decoded by the same mixer library the clock uses.

As a script: capture.py record SOURCE OUT.raw LOG copies SOURCE to OUT.raw
and appends "real_time size" to LOG after each read. SOURCE "-" is the
standard input, read until it ends; any other SOURCE is a FIFO, held open
for reading and writing (so the clock may close and open it again) and
read until SIGTERM. LOG exists once SOURCE is open. The disk driver writes
into such a FIFO: it truncates a file each time the clock opens the sound
device, and a FIFO keeps all.
"""
import array
import ctypes
import math
import os
import select
import signal
import sys
import time

RATE = 44100
FRAME_BYTES = 4  # S16LE stereo
LOUD = 1000      # a sample this far from zero is sound, not silence
QUIET = 200      # below this everywhere, a stretch counts as silent


def report(failures):
    """Prints each failure and ends the script, with status 1 if any."""
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    sys.exit(1 if failures else 0)


def record(source, raw, log):
    """Logs when each read arrives. The disk driver writes each mixed buffer
    as it starts to play it; a sound server's recorder gets a buffer once
    it has played. Time while the clock's device is closed is missing from
    the sound: only the log tells it."""
    fd = 0 if source == "-" else os.open(source, os.O_RDWR)
    # On SIGTERM, what is already written is still read: 0.1 s more.
    stop_at = []
    signal.signal(signal.SIGTERM, lambda *_: stop_at.append(time.time() + 0.1))
    size = 0
    with open(raw, "wb") as out, open(log, "w") as times:
        times.flush()
        while not stop_at or time.time() < stop_at[0]:
            if not select.select([fd], [], [], 0.05)[0]:
                continue
            data = os.read(fd, 65536)
            if not data:
                break
            now = time.time()
            out.write(data)
            size += len(data)
            times.write("%.6f %d\n" % (now, size))
            times.flush()


class Chunk(ctypes.Structure):
    _fields_ = [("allocated", ctypes.c_int), ("abuf", ctypes.POINTER(ctypes.c_uint8)),
                ("alen", ctypes.c_uint32), ("volume", ctypes.c_uint8)]


def decode_sounds(sound_dir, names):
    """Left channel of each file, decoded by SDL_mixer, which reads MP3
    through the same libmpg123 as the clock, at the rate and in the format
    the clock plays it."""
    os.environ["SDL_AUDIODRIVER"] = "dummy"
    # SDL's start waits without a limit on a session bus that never
    # answers, which a test may have named; decoding needs none.
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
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
    """`played_first`: each read came as its sound started to play (the disk
    driver), else as it ended (a sound server's recorder)."""

    def __init__(self, raw, log, played_first=True):
        self.played_first = played_first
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
        t, size = self.writes[i]
        if not self.played_first:
            return t - (size - frame * FRAME_BYTES) / (RATE * FRAME_BYTES)
        before = self.writes[i - 1][1] if i > 0 else 0
        return t + (frame * FRAME_BYTES - before) / (RATE * FRAME_BYTES)

    def block_ms(self):
        """The usual size of one write, in milliseconds of sound."""
        sizes = sorted(b[1] - a[1] for a, b in zip(self.writes, self.writes[1:]))
        return sizes[len(sizes) // 2] * 1000 / (RATE * FRAME_BYTES) if sizes else 0.0

    def frame_at(self, real_time):
        """Frames written by `real_time`."""
        size = 0
        for t, s in self.writes:
            if t > real_time:
                break
            size = s
        return size // FRAME_BYTES


def heard_after(cap, real_time):
    """(real time, frame) at which sound is first heard after `real_time`,
    or None."""
    onset = first_loud(cap.left, cap.frame_at(real_time))
    return None if onset is None else (cap.time_of(onset), onset)


def pitch(samples, start, frames=RATE // 50):
    """Frequency of a tone from its zero crossings, half a period apart,
    timed from the first to the last: where the stretch cuts the wave does
    not count (a count over a short stretch is a tenth off at 500 Hz)."""
    part = samples[start:start + frames]
    at = [i for i, (a, b) in enumerate(zip(part, part[1:])) if (a < 0) != (b < 0)]
    if len(at) < 2:
        return 0.0
    return (len(at) - 1) * RATE / (2.0 * (at[-1] - at[0]))


def tone_at(samples, start, readings=5, step=RATE // 50):
    """The pitch heard from `start`: the middle of readings `step` frames
    apart, so that a stretch that a loaded server played broken (a gap in
    the sound) does not count."""
    return sorted(pitch(samples, start + i * step) for i in range(readings))[readings // 2]


def first_loud(samples, start, end=None):
    end = len(samples) if end is None else min(end, len(samples))
    for i in range(start, end):
        if abs(samples[i]) > LOUD:
            return i
    return None


def peak(samples, start, end):
    part = samples[max(start, 0):max(end, 0)]
    return max(max(part), -min(part)) if part else 0


def tone_level(samples, start, frames, hz):
    """Amplitude of the `hz` component of samples[start:start+frames]
    (Goertzel), on the scale of the samples."""
    part = samples[max(start, 0):max(start + frames, 0)]
    if not part:
        return 0.0
    coeff = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in part:
        s1, s2 = x + coeff * s1 - s2, s1
    return 2 * math.sqrt(max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)) / len(part)


def correlation(a, b):
    n = min(len(a), len(b))
    sab = saa = sbb = 0
    for i in range(n):
        x, y = a[i], b[i]
        sab += x * y
        saa += x * x
        sbb += y * y
    return sab / ((saa * sbb) ** 0.5) if saa and sbb else 0.0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "record":
        record(*sys.argv[2:])
    else:
        sys.exit(__doc__)
