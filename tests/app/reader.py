"""A screen reader's view of the clock over AT-SPI, for the tests.

Waits for the application named $1, prints its tree once found
("tree" lines), then every event of the kinds below from it, one line
each, flushed: "event SECONDS TYPE ROLE NAME|DETAIL1|VALUE". SIGUSR1
prints the tree again. Runs until killed.
"""
import signal
import sys
import time

import pyatspi
from gi.repository import GLib

APP = sys.argv[1]
EVENTS = [
    "focus:",
    "object:state-changed:focused",
    "object:state-changed:showing",
    "object:state-changed:checked",
    "object:property-change:accessible-name",
    "object:property-change:accessible-value",
    "object:children-changed",
    "window:activate",
]

app = None


def say(*words):
    print(*words, flush=True)


def value(obj):
    try:
        v = obj.queryValue()
        return "%g" % v.currentValue
    except NotImplementedError:
        return ""


def describe(obj):
    return "%s|%s|%s" % (obj.getRoleName(), obj.name, value(obj))


def print_tree():
    say("tree app", app.name)
    for frame in app:
        say("tree frame", frame.name)
        for i, child in enumerate(frame):
            states = child.getState()
            focused = "focused" if states.contains(pyatspi.STATE_FOCUSED) else "-"
            say("tree item %d %s %s" % (i, focused, describe(child)))
    say("tree end")


def on_event(event):
    try:
        if event.source.getApplication().name != APP:
            return
        say("event %.3f %s %s %d" % (time.time(), event.type, describe(event.source), event.detail1))
    except Exception as e:  # an object gone meanwhile
        say("event-error", event.type, e)


def find_app():
    global app
    desktop = pyatspi.Registry.getDesktop(0)
    for a in desktop:
        if a is not None and a.name == APP and a.childCount > 0:
            app = a
            print_tree()
            return False
    return True


def on_usr1():
    if app is not None:
        print_tree()
    return True


for kind in EVENTS:
    pyatspi.Registry.registerEventListener(on_event, kind)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, on_usr1)
GLib.timeout_add(100, find_app)
say("reader ready")
pyatspi.Registry.start()
