#!/usr/bin/python3
"""Owns the session bus name given as its argument, as another program could,
and prints "ready" (flushed) once the name is its own. Keeps it until killed."""
import sys

from gi.repository import Gio, GLib

Gio.bus_own_name(Gio.BusType.SESSION, sys.argv[1], Gio.BusNameOwnerFlags.NONE, None,
                 lambda c, n: print("ready", flush=True), lambda c, n: sys.exit(1))
GLib.MainLoop().run()
