"""Reads a Windows shortcut (.lnk) and prints, one a line in UTF-8, its
target, its working folder and its icon location ("path,index").

The target comes from the item list, whose items carry the long names in
UTF-16, so that a name outside the system code page reads back whole; the
link information's path is in the code page only.
Usage: python3 lnk.py FILE.lnk
"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def long_name(item):
    """The UTF-16 name that ends just before the item's last word, which
    points at the block that holds it."""
    end = len(item) - 4
    if item[end:end + 2] != b"\0\0":
        raise ValueError("an item without a long name")
    start = end
    while start >= 2 and item[start - 2:start] != b"\0\0":
        start -= 2
    return item[start:end].decode("utf-16-le")


def target(id_list):
    parts = []
    at = 0
    while at + 2 <= len(id_list):
        size = struct.unpack_from("<H", id_list, at)[0]
        if size == 0:
            break
        item = id_list[at + 2:at + size]
        kind = item[0] & 0x70
        if kind == 0x20:  # a drive: "C:\"
            parts.append(item[1:item.index(b"\0", 1)].decode("ascii").rstrip("\\"))
        elif kind == 0x30:  # a folder or a file
            parts.append(long_name(item))
        at += size
    return "\\".join(parts)


def main(path):
    data = open(path, "rb").read()
    if struct.unpack_from("<I", data, 0)[0] != 0x4C:
        sys.exit("not a shortcut: " + path)
    flags = struct.unpack_from("<I", data, 0x14)[0]
    icon_index = struct.unpack_from("<i", data, 0x38)[0]
    at = 0x4C
    link_target = ""
    if flags & HAS_ID_LIST:
        size = struct.unpack_from("<H", data, at)[0]
        link_target = target(data[at + 2:at + 2 + size])
        at += 2 + size
    if flags & HAS_LINK_INFO:
        at += struct.unpack_from("<I", data, at)[0]
    strings = {}
    unit = 2 if flags & IS_UNICODE else 1
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            raw = data[at + 2:at + 2 + count * unit]
            # wine counts the terminating NUL too
            strings[flag] = raw.decode("utf-16-le" if unit == 2 else "cp1252").rstrip("\0")
            at += 2 + count * unit
    out = [link_target, strings.get(HAS_WORKING_DIR, ""), "%s,%d" % (strings.get(HAS_ICON, ""), icon_index)]
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1])
