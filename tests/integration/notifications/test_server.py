#!/usr/bin/python3
"""A notification server for tests: owns org.freedesktop.Notifications on the
session bus. Notify answers with ids counting up from 1, except for summaries
that start with "Hold": those calls are kept unanswered for as long as the
server lives. Its signals are sent to everyone on the bus.

Prints, flushed, one line per event:
    ready                  the name is ours
    notify SUMMARY ID      a Notify call, answered with ID
    held SUMMARY           a Notify call kept unanswered
    closed ID              a CloseNotification call
Reads commands on standard input, one a line:
    click ID               sends ActionInvoked(ID, "default")
    close ID               sends NotificationClosed(ID, 2), as a dismissal
"""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""

state = {"next": 1, "conn": None}
held = []  # the invocations kept unanswered


def say(line):
    print(line, flush=True)


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        summary = params.unpack()[3]
        if summary.startswith("Hold"):
            held.append(invocation)
            say("held %s" % summary)
            return
        nid = state["next"]
        state["next"] += 1
        invocation.return_value(GLib.Variant("(u)", (nid,)))
        say("notify %s %d" % (summary, nid))
    elif method == "CloseNotification":
        invocation.return_value(None)
        say("closed %d" % params.unpack()[0])
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("test", "quorva", "1", "1.2")))


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        sys.exit(0)
    words = line.split()
    if len(words) == 2 and state["conn"] is not None:
        nid = int(words[1])
        if words[0] == "click":
            state["conn"].emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (nid, "default")))
        elif words[0] == "close":
            state["conn"].emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
        state["conn"].flush_sync(None)
    return True


def on_bus(conn, name):
    state["conn"] = conn
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object(PATH, info.interfaces[0], on_call, None, None)


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_input)
Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, on_bus, lambda c, n: say("ready"),
                 lambda c, n: sys.exit(1))
GLib.MainLoop().run()
