#!/usr/bin/env python3
"""How long a PulseAudio server takes to give a new client a playback
stream: pa_open.py N opens N streams one after another, each on a
connection of its own and in the format the clock plays (44.1 kHz S16LE
stereo, a short buffer), and prints the slowest in milliseconds. This is
the server's share of the first sound after a closed device.
"""
import ctypes
import sys
import time


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    simple = ctypes.CDLL("libpulse-simple.so.0")
    simple.pa_simple_new.restype = ctypes.c_void_p
    simple.pa_simple_free.argtypes = [ctypes.c_void_p]
    sample_format = SampleSpec(3, 44100, 2)  # PA_SAMPLE_S16LE
    attr = BufferAttr(0xFFFFFFFF, 4096, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    PLAYBACK = 1
    slowest = 0.0
    for _ in range(int(sys.argv[1])):
        start = time.monotonic()
        stream = simple.pa_simple_new(None, b"pa_open", PLAYBACK, None, b"reference", ctypes.byref(sample_format),
                                      None, ctypes.byref(attr), None)
        took = time.monotonic() - start
        if not stream:
            sys.exit("pa_open: no stream")
        simple.pa_simple_free(stream)
        slowest = max(slowest, took)
    print("%.1f" % (slowest * 1000))


if __name__ == "__main__":
    main()
