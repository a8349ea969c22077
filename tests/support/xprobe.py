"""Exact times of what happens on the X display, for the tests that measure
a delay against it.

xprobe.py watch WID X Y W H SECONDS
    polls the rectangle of window WID for SECONDS and prints
    "real_time checksum" first and after each change of its pixels.
xprobe.py key KEY HOLD
    presses KEY (an X keysym name) for HOLD seconds through XTEST and prints
    the real time at which the X server had taken the press.
xprobe.py destroy WID
    destroys window WID from a connection of its own, as another X client
    of the display may, and prints the real time at which the server had
    done it.
xprobe.py saver
    prints the state of the screen saver: on, off or disabled.
"""
import ctypes
import sys
import time
import zlib


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


def display():
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        sys.exit("xprobe: cannot open the display")
    return dpy


def watch(wid, x, y, w, h, seconds):
    dpy = display()
    last = None
    end = time.time() + float(seconds)
    while time.time() < end:
        image = x11.XGetImage(dpy, int(wid, 0), int(x), int(y), int(w), int(h), ALL_PLANES, Z_PIXMAP)
        now = time.time()
        if not image:
            sys.exit("xprobe: cannot read the window")
        sum_ = zlib.crc32(ctypes.string_at(image.contents.data, image.contents.bytes_per_line * int(h)))
        x11.XDestroyImage(image)
        if sum_ != last:
            print("%.6f %08x" % (now, sum_), flush=True)
            last = sum_
        time.sleep(0.001)


def key(name, hold):
    dpy = display()
    xtst = ctypes.CDLL("libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    code = x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(name.encode()))
    if not code:
        sys.exit("xprobe: no key " + name)
    xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    x11.XSync(dpy, 0)
    pressed = time.time()
    time.sleep(float(hold))
    xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    x11.XSync(dpy, 0)
    print("%.6f" % pressed)


def destroy(wid):
    dpy = display()
    x11.XDestroyWindow(dpy, int(wid, 0))
    x11.XSync(dpy, 0)
    print("%.6f" % time.time())


class XScreenSaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("event_mask", ctypes.c_ulong)]


def saver():
    dpy = display()
    xss = ctypes.CDLL("libXss.so.1")
    xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XScreenSaverInfo)]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    info = XScreenSaverInfo()
    if not xss.XScreenSaverQueryInfo(dpy, x11.XDefaultRootWindow(dpy), ctypes.byref(info)):
        sys.exit("xprobe: no screen saver extension")
    print({0: "off", 1: "on", 3: "disabled"}.get(info.state, str(info.state)))


if __name__ == "__main__":
    if len(sys.argv) == 8 and sys.argv[1] == "watch":
        watch(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "key":
        key(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "destroy":
        destroy(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "saver":
        saver()
    else:
        sys.exit(__doc__)
