#!/usr/bin/python3
"""A desktop portal for tests: owns org.freedesktop.portal.Desktop on the session
bus and implements org.freedesktop.portal.GlobalShortcuts with its Request and
Session objects. Every shortcut asked for is bound with its preferred trigger,
unless the command line says otherwise:

    test_portal.py [--cancel TRIGGER]... [--leave-unbound TRIGGER]...

--cancel answers BindShortcuts for a shortcut with that trigger as if the user
cancelled; --leave-unbound answers it without binding that shortcut.

Standard output, one line each (flushed):
    ready                                 the name is owned
    bound <session> <id> <trigger>        a shortcut was bound
    closed <session>                      a session was closed
    error <text>                          a command could not be carried out
Standard input, one command a line (the shortcut is named by its trigger):
    activate <trigger> [activation-token] emits Activated
    deactivate <trigger>                  emits Deactivated
"""
import os
import sys
import time

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"

XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
SESSION_XML = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


class Portal:
    def __init__(self, bus, cancel, leave_unbound):
        self.bus = bus
        self.cancel = cancel
        self.leave_unbound = leave_unbound
        self.sessions = {}  # path -> {"owner": unique name, "bound": {trigger: id}, "reg": id}
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]
        bus.register_object(PATH, info, self.on_call, self.on_get, None)

    @staticmethod
    def sender_path(sender):
        return sender[1:].replace(".", "_")

    def respond_later(self, sender, path, code, results):
        def respond():
            self.bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
            return False
        GLib.idle_add(respond)

    def on_get(self, conn, sender, path, interface, prop):
        return GLib.Variant("u", 1) if prop == "version" else None

    def on_call(self, conn, sender, path, interface, method, params, invocation):
        if method == "CreateSession":
            (options,) = params.unpack()
            base = self.sender_path(sender)
            request = f"{PATH}/request/{base}/{options['handle_token']}"
            session = f"{PATH}/session/{base}/{options['session_handle_token']}"
            reg = self.bus.register_object(session, self.session_info, self.on_session_call, None, None)
            self.sessions[session] = {"owner": sender, "bound": {}, "reg": reg}
            invocation.return_value(GLib.Variant("(o)", (request,)))
            self.respond_later(sender, request, 0, {"session_handle": GLib.Variant("o", session)})
        elif method == "BindShortcuts":
            session, shortcuts, _parent, options = params.unpack()
            request = f"{PATH}/request/{self.sender_path(sender)}/{options['handle_token']}"
            invocation.return_value(GLib.Variant("(o)", (request,)))
            state = self.sessions.get(session)
            if state is None or state["owner"] != sender:
                self.respond_later(sender, request, 2, {})
                return
            triggers = [props.get("preferred_trigger", "") for _id, props in shortcuts]
            if any(t in self.cancel for t in triggers):
                self.respond_later(sender, request, 1, {})
                return
            bound = []
            for (shortcut_id, props), trigger in zip(shortcuts, triggers):
                if trigger in self.leave_unbound:
                    continue
                state["bound"][trigger] = shortcut_id
                say(f"bound {session} {shortcut_id} {trigger}")
                bound.append((shortcut_id, {"description": GLib.Variant("s", props.get("description", "")),
                                            "trigger_description": GLib.Variant("s", trigger)}))
            self.respond_later(sender, request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_session_call(self, conn, sender, path, interface, method, params, invocation):
        state = self.sessions.pop(path, None)
        if state:
            self.bus.unregister_object(state["reg"])
            say(f"closed {path}")
        invocation.return_value(None)

    def emit(self, signal, trigger, token):
        for session, state in self.sessions.items():
            if trigger in state["bound"]:
                options = {"activation_token": GLib.Variant("s", token)} if token else {}
                self.bus.emit_signal(state["owner"], PATH, "org.freedesktop.portal.GlobalShortcuts", signal,
                                     GLib.Variant("(osta{sv})", (session, state["bound"][trigger],
                                                                 int(time.monotonic() * 1000), options)))
                return
        say(f"error no shortcut bound to {trigger}")

    def on_line(self, line):
        words = line.split()
        if len(words) >= 2 and words[0] in ("activate", "deactivate"):
            signal = "Activated" if words[0] == "activate" else "Deactivated"
            self.emit(signal, words[1], words[2] if len(words) > 2 else None)
        elif words:
            say(f"error unknown command {words[0]}")


def main():
    cancel, leave_unbound = set(), set()
    args = sys.argv[1:]
    while args:
        flag, value, args = args[0], args[1], args[2:]
        (cancel if flag == "--cancel" else leave_unbound).add(value)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = Portal(bus, cancel, leave_unbound)
    loop = GLib.MainLoop()

    pending = b""

    def on_stdin(channel, condition):
        nonlocal pending
        chunk = os.read(sys.stdin.fileno(), 4096)
        if not chunk:
            loop.quit()
            return False
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            portal.on_line(line.decode())
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: say("ready"), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
