#!/usr/bin/python3
"""A desktop portal for tests: owns org.freedesktop.portal.Desktop on the session
bus and implements org.freedesktop.portal.ScreenCast with its Request and
Session objects. Start "picks" the PipeWire node given on the command line, and
OpenPipeWireRemote hands out a socket connected to $XDG_RUNTIME_DIR/pipewire-0.

    test_screencast_portal.py --node ID [--version N] [--cancel] [--silent METHOD]
                              [--bad-results] [--token-out TOKEN]

--cancel answers Start as if the user cancelled; --silent METHOD never answers
that method's Request; --bad-results answers Start with streams of another
type; --token-out is the restore token Start returns (version 4 and later).

Standard output, one line each (flushed):
    ready                             the name is owned
    call <method> <options>           a method was called, with its options (a GVariant's text)
    closed <session>                  a session was closed by its client
    parent <parent_window>            Start was called with this parent window
Standard input, one command a line:
    close                             ends every session as the desktop would (emits Closed)
    cancel on|off                     from now on, answers Start as --cancel does, or not
"""
import os
import socket
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"

XML = """
<node>
  <interface name="org.freedesktop.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenPipeWireRemote">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="h" name="fd" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
SESSION_XML = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
  </interface>
</node>
"""
REQUEST_XML = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


class Portal:
    def __init__(self, bus, args):
        self.bus = bus
        self.args = args
        self.sessions = {}  # path -> (owner, registration id)
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]
        self.request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]
        info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
        bus.register_object(PATH, info, self.on_call, self.on_get, None)

    def on_get(self, conn, sender, path, interface, prop):
        return {"version": GLib.Variant("u", self.args["version"]),
                "AvailableSourceTypes": GLib.Variant("u", 3),
                "AvailableCursorModes": GLib.Variant("u", 3)}.get(prop)

    def request(self, sender, options, method, code, results):
        """Returns the Request's path; answers it later unless told to stay silent."""
        path = f"{PATH}/request/{sender[1:].replace('.', '_')}/{options['handle_token']}"
        if method == self.args["silent"]:
            reg = self.bus.register_object(path, self.request_info,
                                           lambda *a: (say(f"request-closed {path}"), a[-1].return_value(None)),
                                           None, None)
            return path

        def respond():
            self.bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response", GLib.Variant(
                "(ua{sv})" if not callable(results) else "(us)", (code, results() if callable(results) else results)))
            return False
        GLib.idle_add(respond)
        return path

    def on_call(self, conn, sender, path, interface, method, params, invocation):
        values = params.unpack()
        options = values[-1]
        say(f"call {method} {params.get_child_value(params.n_children() - 1).print_(False)}")
        if method == "CreateSession":
            session = f"{PATH}/session/{sender[1:].replace('.', '_')}/{options['session_handle_token']}"
            reg = self.bus.register_object(session, self.session_info, self.on_session_call, None, None)
            self.sessions[session] = (sender, reg)
            invocation.return_value(GLib.Variant("(o)", (self.request(
                sender, options, method, 0, {"session_handle": GLib.Variant("o", session)}),)))
        elif method == "SelectSources":
            invocation.return_value(GLib.Variant("(o)", (self.request(sender, options, method, 0, {}),)))
        elif method == "Start":
            say(f"parent {values[1]}")
            if self.args["cancel"]:
                answer = (1, {})
            elif self.args["bad_results"]:
                answer = (0, lambda: "streams")
            else:
                results = {"streams": GLib.Variant("a(ua{sv})", [(self.args["node"], {
                    "size": GLib.Variant("(ii)", (64, 48)), "source_type": GLib.Variant("u", 1)})])}
                if self.args["version"] >= 4 and self.args["token_out"]:
                    results["restore_token"] = GLib.Variant("s", self.args["token_out"])
                answer = (0, results)
            invocation.return_value(GLib.Variant("(o)", (self.request(sender, options, method, *answer),)))
        elif method == "OpenPipeWireRemote":
            remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            remote.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0"))
            fds = Gio.UnixFDList.new()
            index = fds.append(remote.fileno())
            remote.close()
            invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_session_call(self, conn, sender, path, interface, method, params, invocation):
        state = self.sessions.pop(path, None)
        if state:
            self.bus.unregister_object(state[1])
            say(f"closed {path}")
        invocation.return_value(None)

    def close_all(self):
        for path, (owner, reg) in list(self.sessions.items()):
            self.bus.emit_signal(owner, path, "org.freedesktop.portal.Session", "Closed",
                                 GLib.Variant("(a{sv})", ({},)))
            self.bus.unregister_object(reg)
        self.sessions.clear()


def main():
    args = {"node": 0, "version": 5, "cancel": False, "silent": None, "bad_results": False, "token_out": None}
    argv = sys.argv[1:]
    while argv:
        flag = argv.pop(0)
        if flag == "--node":
            args["node"] = int(argv.pop(0))
        elif flag == "--version":
            args["version"] = int(argv.pop(0))
        elif flag == "--silent":
            args["silent"] = argv.pop(0)
        elif flag == "--token-out":
            args["token_out"] = argv.pop(0)
        elif flag == "--cancel":
            args["cancel"] = True
        elif flag == "--bad-results":
            args["bad_results"] = True
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = Portal(bus, args)
    loop = GLib.MainLoop()

    def on_stdin(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command = line.split()
        if command == ["close"]:
            portal.close_all()
        elif command[:1] == ["cancel"]:
            args["cancel"] = command[1:] == ["on"]
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, on_stdin)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: say("ready"), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
