#!/usr/bin/env python3
"""Reads one application's accessibility tree from the AT-SPI bus, as a screen reader does.

  atspiReader.py tree PID            every node as one JSON object a line, in tree order
  atspiReader.py press PID ROLE NAME  runs the first action of the first node of that role and name;
                                      prints "pressed", or "absent" when there is none
  atspiReader.py listen PID           prints "listening", then every text change the application
                                      broadcasts as one JSON object a line (role, name, kind, text),
                                      until its standard input closes

A node: depth, role, name, description, states (AT-SPI's nicknames), the text its Text interface
gives (whole, and the line at offset 0), and its action names.
"""
import json
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
# libatspi 2.46 marks the action names it has as deprecated; they are what it gives.
warnings.simplefilter("ignore", DeprecationWarning)
from gi.repository import Atspi, GLib  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def describe(node, depth):
    states = node.get_state_set().get_states()
    entry = {
        "depth": depth,
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "states": sorted(Atspi.StateType(s).value_nick for s in states),
        "actions": [],
    }
    interfaces = node.get_interfaces()
    if "Text" in interfaces:
        count = Atspi.Text.get_character_count(node)
        entry["text"] = Atspi.Text.get_text(node, 0, count)
        # Qt's bridge answers the older GetTextAtOffset, not GetStringAtOffset.
        line = Atspi.Text.get_text_at_offset(node, 0, Atspi.TextBoundaryType.LINE_START)
        entry["line"] = line.content if line is not None else ""
        entry["characters"] = count
    if "Action" in interfaces:
        entry["actions"] = [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
    return entry


def walk(node, depth, out):
    if node is None:
        return
    try:
        entry = describe(node, depth)
    except gi.repository.GLib.Error as error:
        # A child listed by its parent that the bridge no longer knows: kept in the output, so that
        # the test sees it.
        out.append((None, {"depth": depth, "role": "unreadable", "name": str(error), "description": "",
                           "states": [], "actions": []}))
        return
    out.append((node, entry))
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


def listen(pid):
    def changed(event):
        source = event.source
        if source is None or source.get_process_id() != pid:
            return
        text = event.any_data if isinstance(event.any_data, str) else ""
        print(json.dumps({"role": source.get_role_name(), "name": source.get_name() or "",
                          "kind": event.type, "text": text}, ensure_ascii=False), flush=True)

    listener = Atspi.EventListener.new(changed)
    listener.register("object:text-changed")
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, lambda *_: Atspi.event_quit() or False)
    print("listening", flush=True)
    Atspi.event_main()
    listener.deregister("object:text-changed")
    return 0


def main(argv):
    if len(argv) < 3 or argv[1] not in ("tree", "press", "listen"):
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "listen":
        return listen(int(argv[2]))
    app = application(int(argv[2]))
    if app is None:
        print("no application with process id %s on the accessibility bus" % argv[2], file=sys.stderr)
        return 1
    nodes = []
    for i in range(app.get_child_count()):
        walk(app.get_child_at_index(i), 0, nodes)
    if argv[1] == "tree":
        for _, entry in nodes:
            print(json.dumps(entry, ensure_ascii=False))
        return 0
    role, name = argv[3], argv[4]
    for node, entry in nodes:
        if entry["role"] == role and entry["name"] == name:
            if entry["actions"]:
                Atspi.Action.do_action(node, 0)
            print("pressed")
            return 0
    print("absent")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Exception as error:  # the reason first: the test shows the start of what is written here
        print("%s: %s" % (type(error).__name__, error), file=sys.stderr)
        raise
