#!/usr/bin/python3
"""Prints the accessible tree of one program, as a screen reader reads it over
AT-SPI, as JSON lines: {"depth", "role", "name"}. The program is the
application whose process id is the first argument."""
import json
import signal
import sys

import pyatspi

MAX_NODES = 20000


def walk(node, depth, out):
    if len(out) >= MAX_NODES or node is None:
        return
    try:
        out.append({"depth": depth, "role": node.getRoleName(), "name": node.name or ""})
        count = node.childCount
    except Exception:  # a node that went away while we read it
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    # A hung peer must fail the test, not hold it.
    signal.alarm(60)
    desktop = pyatspi.Registry.getDesktop(0)
    nodes = []
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        walk(app, 0, nodes)
    for node in nodes:
        print(json.dumps(node, ensure_ascii=False))


if __name__ == "__main__":
    main()
