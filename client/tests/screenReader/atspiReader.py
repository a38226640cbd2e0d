#!/usr/bin/env python3
"""Reads one application's accessibility tree from the AT-SPI bus, as a screen reader does.

  atspiReader.py tree PID            every node as one JSON object a line, in tree order
  atspiReader.py press PID ROLE NAME  runs the first action of the first node of that role and name;
                                      prints "pressed", or "absent" when there is none

A node: depth, role, name, description, states (AT-SPI's nicknames), the text its Text interface
gives (whole, and the line at offset 0), and its action names.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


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
    text = node.get_text_iface()
    if text is not None:
        count = Atspi.Text.get_character_count(text)
        entry["text"] = Atspi.Text.get_text(text, 0, count)
        line = Atspi.Text.get_string_at_offset(text, 0, Atspi.TextGranularity.LINE)
        entry["line"] = line.content if line is not None else ""
        entry["characters"] = count
    action = node.get_action_iface()
    if action is not None:
        entry["actions"] = [Atspi.Action.get_action_name(action, i) for i in range(Atspi.Action.get_n_actions(action))]
    return entry


def walk(node, depth, out):
    if node is None:
        return
    out.append((node, describe(node, depth)))
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("tree", "press"):
        print(__doc__, file=sys.stderr)
        return 2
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
            action = node.get_action_iface()
            if action is not None and Atspi.Action.get_n_actions(action) > 0:
                Atspi.Action.do_action(action, 0)
            print("pressed")
            return 0
    print("absent")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
