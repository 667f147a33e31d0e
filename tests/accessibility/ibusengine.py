#!/usr/bin/python3
# A small romaji-to-kana input method engine on a running ibus-daemon (IBUS_ADDRESS), made the
# global engine. Letters compose: the pre-edit is the romaji typed so far, underlined, with its
# cursor at the end; a space commits the kana. Whatever the client tells the engine is reported
# as one JSON line on stdout: the cursor location, the surrounding text.
import json
import sys

import gi

gi.require_version("IBus", "1.0")
from gi.repository import GLib, GObject, IBus

NAME = "kestrova-test"
KANA = {"ni": "\u306b", "ho": "\u307b", "n": "\u3093", "ka": "\u304b"}


def say(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def to_kana(romaji):
    out = ""
    while romaji:
        for length in (2, 1):
            if romaji[:length] in KANA:
                out += KANA[romaji[:length]]
                romaji = romaji[length:]
                break
        else:
            out += romaji[0]
            romaji = romaji[1:]
    return out


class Engine(IBus.Engine):
    __gtype_name__ = "KestrovaTestEngine"

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.romaji = ""

    def show(self):
        text = IBus.Text.new_from_string(self.romaji)
        attributes = IBus.AttrList()
        attributes.append(IBus.attr_underline_new(IBus.AttrUnderline.SINGLE, 0, len(self.romaji)))
        text.set_attributes(attributes)
        self.update_preedit_text(text, len(self.romaji), bool(self.romaji))
        say(preedit=self.romaji)

    def do_process_key_event(self, keyval, keycode, state):
        if state & IBus.ModifierType.RELEASE_MASK:
            return False
        if ord("a") <= keyval <= ord("z"):
            self.romaji += chr(keyval)
            self.show()
            return True
        if keyval == IBus.KEY_space and self.romaji:
            kana = to_kana(self.romaji)
            self.romaji = ""
            self.show()
            self.commit_text(IBus.Text.new_from_string(kana))
            say(committed=kana)
            return True
        return False

    def do_set_cursor_location(self, x, y, w, h):
        say(cursor=[x, y, w, h])

    def do_set_surrounding_text(self, text, cursor_pos, anchor_pos):
        say(surrounding=text.get_text(), cursor=cursor_pos, anchor=anchor_pos)

    def do_focus_in(self):
        say(focus=True)


def main():
    IBus.init()
    bus = IBus.Bus()
    if not bus.is_connected():
        say(error="no ibus-daemon")
        return 1
    factory = IBus.Factory.new(bus.get_connection())
    factory.add_engine(NAME, GObject.type_from_name("KestrovaTestEngine"))
    component = IBus.Component.new("org.kestrova.TestEngine", "test engine", "1.0", "GPL",
                                   "Kestrova!", "", "", "ibus10n")
    component.add_engine(IBus.EngineDesc.new(NAME, "Kestrova test", "test engine", "ja", "GPL",
                                             "Kestrova!", "", "us"))
    bus.register_component(component)

    # The daemon asks this process's factory for the engine meanwhile: not a blocking call.
    def made_global(bus, result):
        try:
            if bus.set_global_engine_async_finish(result):
                say(ready=True)
                return
        except GLib.Error as error:
            say(error=str(error))
            return
        say(error="the engine could not be made global")

    bus.set_global_engine_async(NAME, -1, None, made_global)
    GLib.MainLoop().run()
    return 0


sys.exit(main())
