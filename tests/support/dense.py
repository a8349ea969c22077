"""Pictures of the clock on a dense screen held against the same picture at
96 dpi, for the tests of the scaled window.

dense.py compare DENSE NORMAL
    halves DENSE (a PNG of twice the size) with a box filter, two by two
    pixels, and compares it with NORMAL outside the cells of the texts,
    whose one-bit glyphs differ at each size. Prints the figures; exits 1
    when the pictures differ beyond a small tolerance.
dense.py hand DENSE NORMAL X Y1 Y2
    the ink of the level red minute hand across column X, from Y1 to Y2
    (in the program's units), at both scales; exits 1 unless the dense one
    is twice as wide.
"""
import subprocess
import sys

# The cells of the five texts in the program's units, a pixel's margin
# around: the two small times, the countdown, the alarm time and the sound.
TEXTS = [(78, 128, 121, 148), (298, 128, 341, 148), (514, 102, 557, 122), (268, 301, 423, 366),
         (273, 398, 413, 433)]
# Of a channel's 255 levels, the mean difference; and the share of pixels
# that may stray further than STRAY in a channel, as thin lines and letters
# drawn sharper at twice the size do. Measured: 1.7 and 0.24 %; the same
# picture one pixel off gives 5 to 7.5 and 2.3 to 3.3 %.
MEAN_LIMIT = 2.5
STRAY = 64
STRAY_SHARE_LIMIT = 0.01


def read(path):
    out = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True).stdout
    width, height = map(int, size.split())
    return width, height, out


def in_text(x, y):
    return any(x1 <= x < x2 and y1 <= y < y2 for x1, y1, x2, y2 in TEXTS)


def compare(dense_path, normal_path):
    dw, dh, dense = read(dense_path)
    nw, nh, normal = read(normal_path)
    if (dw, dh) != (2 * nw, 2 * nh):
        sys.exit(f"dense.py: {dense_path} is {dw}x{dh}, not twice {nw}x{nh}")
    total = strays = compared = 0
    for y in range(nh):
        for x in range(nw):
            if in_text(x, y):
                continue
            compared += 1
            largest = 0
            for c in range(3):
                at = (2 * y * dw + 2 * x) * 3 + c
                halved = (dense[at] + dense[at + 3] + dense[at + dw * 3] + dense[at + dw * 3 + 3] + 2) // 4
                diff = abs(halved - normal[(y * nw + x) * 3 + c])
                total += diff
                largest = max(largest, diff)
            strays += largest > STRAY
    mean = total / (3 * compared)
    print(f"halved against 96 dpi outside the texts: {compared} pixels, mean difference {mean:.2f} of 255, "
          f"{100 * strays / compared:.2f} % of the pixels beyond {STRAY}")
    return mean <= MEAN_LIMIT and strays <= STRAY_SHARE_LIMIT * compared


def ink(width, pixels, x, y1, y2):
    """Red ink over the light dial: 1 where the green is gone, by the ground
    just above and below."""
    def green(y):
        return pixels[(y * width + x) * 3 + 1]
    ground = (green(y1) + green(y2 - 1)) / 2
    return sum(1 - green(y) / ground for y in range(y1, y2))


def hand(dense_path, normal_path, x, y1, y2):
    dw, _, dense = read(dense_path)
    nw, _, normal = read(normal_path)
    once = ink(nw, normal, x, y1, y2)
    twice = (ink(dw, dense, 2 * x, 2 * y1, 2 * y2) + ink(dw, dense, 2 * x + 1, 2 * y1, 2 * y2)) / 2
    print(f"minute hand across: {once:.2f} pixels at 96 dpi, {twice:.2f} at 192 dpi")
    return 1.9 <= twice / once <= 2.1


if __name__ == "__main__":
    if sys.argv[1] == "compare":
        ok = compare(sys.argv[2], sys.argv[3])
    else:
        ok = hand(sys.argv[2], sys.argv[3], *map(int, sys.argv[4:7]))
    sys.exit(0 if ok else 1)
