#!/usr/bin/env python3
"""A client of the accessibility bus that behaves as a screen reader does, for
the accessibility tests: it turns the session's screen reader flag on, listens
to the events a screen reader listens to, and reads applications' trees.

It runs on the session bus of $DBUS_SESSION_BUS_ADDRESS and finds the
accessibility bus there (org.a11y.Bus). Commands on standard input, one a line;
one JSON line answers each on standard output:

    start         sets org.a11y.Status.ScreenReaderEnabled and registers the
                  listeners                  -> {"started": true}
    tree NAME     the tree of the application named NAME, or null when no
                  application has that name  -> {"tree": [NODE...] | null}
    apps          the applications' names   -> {"apps": [NAME...]}

A NODE is {"depth", "role", "name", "keys"?, "text"?, "states"}: "keys" is the
key binding of the node's first action (menus), "text" the text of a node that
has text of its own (paragraphs, headings), "states" the focusable, focused
and enabled ones.
"""
import json
import os
import sys

import gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# What a screen reader listens to; toolkits send some events only while a
# listener for them is registered.
EVENTS = ['object:state-changed:focused', 'object:children-changed', 'object:property-change:accessible-name',
          'object:text-changed', 'document:load-complete', 'window:activate', 'focus:']
MAX_NODES = 2000
STATES = {'focusable': Atspi.StateType.FOCUSABLE, 'focused': Atspi.StateType.FOCUSED,
          'enabled': Atspi.StateType.ENABLED}


def session():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def set_screen_reader(on):
    session().call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.freedesktop.DBus.Properties', 'Set',
                        GLib.Variant('(ssv)', ('org.a11y.Status', 'ScreenReaderEnabled', GLib.Variant('b', on))),
                        None, Gio.DBusCallFlags.NONE, 5000, None)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def text_of(node):
    try:
        if 'Text' not in node.get_interfaces():
            return None
        value = Atspi.Text.get_text(node, 0, min(Atspi.Text.get_character_count(node), 400))
        # Embedded objects stand for children: only a node's own words count.
        value = value.replace('\ufffc', '').strip()
        return value or None
    except GLib.Error:
        return None


# Roles that Debian 13's accessibility library names otherwise than Debian 12's,
# in Debian 12's words.
ROLE_NAMES = {'button': 'push button'}


def role_name(node):
    name = node.get_role_name()
    return ROLE_NAMES.get(name, name)


def describe(node, depth):
    entry = {'depth': depth, 'role': role_name(node), 'name': node.get_name() or ''}
    try:
        if node.get_n_actions() > 0:
            keys = node.get_key_binding(0)
            if keys:
                entry['keys'] = keys
    except GLib.Error:
        pass
    text = text_of(node)
    if text is not None:
        entry['text'] = text
    states = node.get_state_set()
    entry['states'] = [name for name, state in STATES.items() if states.contains(state)]
    return entry


def tree(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != name:
            continue
        app.clear_cache()
        out = []
        stack = [(app, 0)]
        while stack and len(out) < MAX_NODES:
            node, depth = stack.pop()
            try:
                out.append(describe(node, depth))
                children = [node.get_child_at_index(c) for c in range(node.get_child_count())]
            except GLib.Error:
                continue
            stack.extend((child, depth + 1) for child in reversed(children) if child is not None)
        return out
    return None


def apps():
    desktop = Atspi.get_desktop(0)
    names = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None:
            names.append(app.get_name())
    return names


def main():
    Atspi.init()
    Atspi.set_timeout(3000, 15000)
    listeners = []
    for line in sys.stdin:
        words = line.split(None, 1)
        if not words:
            continue
        command, rest = words[0], (words[1].strip() if len(words) > 1 else '')
        pump()
        if command == 'start':
            listener = Atspi.EventListener.new(lambda event: None)
            for event in EVENTS:
                listener.register(event)
            listeners.append(listener)
            set_screen_reader(True)
            answer = {'started': True}
        elif command == 'tree':
            answer = {'tree': tree(rest)}
        elif command == 'apps':
            answer = {'apps': apps()}
        else:
            answer = {'error': 'unknown command ' + command}
        print(json.dumps(answer), flush=True)


if __name__ == '__main__':
    os.environ.pop('NO_AT_BRIDGE', None)
    main()
