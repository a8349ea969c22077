#!/usr/bin/env python3
"""The notifications that notify.sh saw on the bus through dbus-monitor.

notify_bus.py check MONITOR BOUNDARY STOP, with the real times of the
alarm minute and of `dunstctl action`, checks them: the clock posts three
notifications (a ring, and two rings after arming again), each with the
clock's name, icon, title and text, the Stop action, critical urgency and
no time-out; Stop on the first, from the server, reaches the clock; the
clock closes each. Prints the round trips; exit status 1 on a failed check.

notify_bus.py forge MONITOR sends, from a connection of its own, the
server's ActionInvoked (Stop) and then NotificationClosed for the clock's
first notification, each to everyone and to the clock's connection alone.
"""
import os
import re
import sys

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from capture import report  # noqa: E402

# Notify's arguments as dbus-monitor prints them, in order.
NOTIFY_ARGS = [
    'string "VARNELLO"',
    "uint32 0",
    'string "io.github.varnello.Varnello"',
    'string "VARNELLO VERSION 1.01"',
    'string "07:30  SIREN"',
    "array [",
    'string "stop"',
    'string "Stop"',
    "]",
]
URGENCY = re.compile(r'string "urgency"\s+variant\s+byte 2\s')


def messages(path):
    """(header fields, argument text) of each message dbus-monitor printed."""
    found = []
    with open(path) as f:
        for line in f:
            if line[:1] not in " \t\n":
                fields = dict(re.findall(r"(\w+)=(\S+)", line))
                fields["type"] = line.split(" time=")[0]
                found.append((fields, []))
            elif found:
                found[-1][1].append(line.strip())
    return [(h, "\n".join(a)) for h, a in found]


def reply_to(seen, call):
    for h, args in seen:
        if h["type"] == "method return" and h.get("reply_serial") == call["serial"] and \
                h.get("destination") == call["sender"]:
            return h, args
    return None, None


def notify_calls(seen):
    return [(h, a) for h, a in seen if h["type"] == "method call" and h.get("member") == "Notify"]


def forge(path):
    seen = messages(path)
    calls = notify_calls(seen)
    reply, answer = reply_to(seen, calls[0][0]) if calls else (None, None)
    if reply is None:
        sys.exit("no notification of the clock's on the bus")
    clock, nid = calls[0][0]["sender"], dbus.UInt32(int(answer.split()[-1]))
    bus = dbus.SessionBus()
    for member, signature, args in (("ActionInvoked", "us", (nid, "stop")),
                                    ("NotificationClosed", "uu", (nid, dbus.UInt32(2)))):
        for destination in (None, clock):
            signal = dbus.lowlevel.SignalMessage("/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", member)
            if destination:
                signal.set_destination(destination)
            signal.append(*args, signature=signature)
            bus.send_message(signal)
    bus.flush()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "forge":
        forge(sys.argv[2])
        return
    if len(sys.argv) != 5 or sys.argv[1] != "check":
        sys.exit(__doc__)
    seen = messages(sys.argv[2])
    boundary, stop = float(sys.argv[3]), float(sys.argv[4])
    failures = []

    calls = notify_calls(seen)
    if len(calls) != 3:
        failures.append("%d notifications posted, not 3" % len(calls))
    ids = []
    server = None
    for i, (call, args) in enumerate(calls):
        lines = args.split("\n")
        if lines[:len(NOTIFY_ARGS)] != NOTIFY_ARGS:
            failures.append("notification %d: the arguments are\n%s" % (i + 1, args))
        if not URGENCY.search(args + "\n") or lines[-1] != "int32 0":
            failures.append("notification %d: not critical, or not without a time-out:\n%s" % (i + 1, args))
        reply, answer = reply_to(seen, call)
        if reply is None:
            failures.append("notification %d: no answer" % (i + 1))
            continue
        ids.append(answer.split()[-1])
        if i == 0:
            server = reply["sender"]
            print("ring to notification shown: %.1f ms (posted %.1f ms after the minute)"
                  % ((float(reply["time"]) - boundary) * 1000, (float(call["time"]) - boundary) * 1000))
    actions = [(h, a) for h, a in seen if h["type"] == "signal" and h.get("member") == "ActionInvoked"]
    if ids:
        mine = [h for h, a in actions if a.split("\n") == ["uint32 " + ids[0], 'string "stop"'] and
                h.get("sender") == server]
        if not mine:
            failures.append("no Stop on the first notification reached the clock")
        else:
            print("dunstctl action to ActionInvoked: %.1f ms" % ((float(mine[0]["time"]) - stop) * 1000))
    closed = [a.split()[-1] for h, a in seen if h["type"] == "method call" and
              h.get("member") == "CloseNotification"]
    if sorted(closed) != sorted(ids):
        failures.append("posted %s, but closed %s" % (ids, closed))
    report(failures)


if __name__ == "__main__":
    main()
