"""One fact about a mapped window of a sway session, read from
`swaymsg -t get_tree -r` on standard input.

sway_view.py PID FIELD...
    prints the FIELDs of the window of process PID, joined by " | ", or
    nothing (and exits 1) when that process has no mapped window. A FIELD is
    a key of the tree (app_id, name, shell, focused, urgent, ...), `size`
    (the window's own WxH), or `place`: where its pixels are on the output,
    as grim -g takes it. Sway centres a window smaller than its tile in the
    tile.
"""
import json
import sys


def views(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)


def field(view, name):
    geometry = view["geometry"]
    if name == "size":
        return f"{geometry['width']}x{geometry['height']}"
    if name == "place":
        rect, inner = view["rect"], view["window_rect"]
        x = rect["x"] + inner["x"] + (inner["width"] - geometry["width"]) // 2
        y = rect["y"] + inner["y"] + (inner["height"] - geometry["height"]) // 2
        return f"{x},{y} {geometry['width']}x{geometry['height']}"
    value = view.get(name)
    return json.dumps(value) if isinstance(value, bool) else str(value)


def main():
    pid, names = int(sys.argv[1]), sys.argv[2:]
    for view in views(json.load(sys.stdin)):
        if view.get("pid") == pid and view.get("visible") is not None:
            print(" | ".join(field(view, name) for name in names))
            return 0
    return 1


sys.exit(main())
