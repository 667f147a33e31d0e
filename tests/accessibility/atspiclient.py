#!/usr/bin/python3
# A screen reader's view of the running program over the AT-SPI bus (pyatspi), driven by
# commands on stdin, one per line; every answer is one JSON line on stdout.
#   panes          the multi-line text objects of the program's windows: name, text, caret,
#                  the first line, the character at offset 0, editable or not
#   listen         from now on report text inserted or removed in them as events
#   type TEXT      focus the editable text (the input editor) and type TEXT as key strokes
import json
import sys

import pyatspi
from gi.repository import GLib

APP_NAME = "Kestrova!"


def say(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == APP_NAME:
            return app
    return None


def text_objects(root):
    found = []

    def walk(node, depth):
        if node is None or depth > 20:
            return
        try:
            states = node.getState()
            if (node.getRole() == pyatspi.ROLE_TEXT and states.contains(pyatspi.STATE_MULTI_LINE)
                    and states.contains(pyatspi.STATE_SHOWING)):
                found.append(node)
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            pass

    walk(root, 0)
    return found


def describe(node):
    text = node.queryText()
    count = text.characterCount
    line, start, end = text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_LINE_START)
    return {
        "name": node.name,
        "text": text.getText(0, -1),
        "count": count,
        "caret": text.caretOffset,
        "firstLine": line,
        "firstLineEnd": end,
        "firstChar": text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_CHAR)[0] if count else "",
        "editable": node.getState().contains(pyatspi.STATE_EDITABLE),
        "extents": list(node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)),
    }


def on_text_changed(event):
    kind = "insert" if event.type.endswith("insert") else "delete"
    say(event=kind, source=event.source.name, offset=event.detail1, length=event.detail2,
        text=event.any_data)


def type_text(text):
    app = application()
    editors = [n for n in text_objects(app) if n.getState().contains(pyatspi.STATE_EDITABLE)]
    if not editors:
        say(error="no editable text")
        return
    editors[0].queryComponent().grabFocus()
    # Let the focus arrive before the keys do.
    GLib.timeout_add(500, lambda: type_keys(text))


def type_keys(text):
    for character in text:
        pyatspi.Registry.generateKeyboardEvent(ord(character), None, pyatspi.KEY_SYM)
    say(typed=text)
    return False


def command(source, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    word, _, rest = line.rstrip("\n").partition(" ")
    try:
        if word == "panes":
            app = application()
            say(panes=[describe(n) for n in text_objects(app)] if app else [])
        elif word == "listen":
            pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
            say(listening=True)
        elif word == "type":
            type_text(rest)
        else:
            say(error="unknown command " + word)
    except Exception as error:
        say(error=repr(error))
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
say(ready=True)
pyatspi.Registry.start()
