#!/usr/bin/python3
# A drag source for the drop tests under X, as a GTK file manager drags files:
# a small window that, dragged from, offers the URLs given on its command line
# as a URL list and as text, copy, move and link allowed, and prints what the
# drop came to: copy, move, link, or ignore when it was refused.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

uris = sys.argv[1:]
URI_LIST, TEXT = 1, 2

window = Gtk.Window(title="drag source")
window.move(0, 0)
window.set_default_size(120, 80)
area = Gtk.EventBox()
window.add(area)
targets = Gtk.TargetList.new([])
targets.add_uri_targets(URI_LIST)
targets.add_text_targets(TEXT)
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [],
                     Gdk.DragAction.COPY | Gdk.DragAction.MOVE | Gdk.DragAction.LINK)
area.drag_source_set_target_list(targets)
state = {"failed": False, "moved": False}


def data_get(widget, context, selection, info, time):
    if info == URI_LIST:
        selection.set_uris(uris)
    else:
        selection.set_text("\n".join(uris), -1)


def failed(widget, context, result):
    state["failed"] = True
    return True  # no animation of the drag going back


def deleted(widget, context):
    state["moved"] = True


def ended(widget, context):
    # The target's answer to the drop itself (XDND 5), whatever it showed
    # while the drag went over it.
    if state["failed"] or not Gdk.drag_drop_succeeded(context):
        print("ignore")
    elif state["moved"]:
        print("move")
    else:
        action = context.get_selected_action()
        print({Gdk.DragAction.COPY: "copy", Gdk.DragAction.MOVE: "move",
               Gdk.DragAction.LINK: "link"}.get(action, "ignore"))
    sys.stdout.flush()
    Gtk.main_quit()


area.connect("drag-data-get", data_get)
area.connect("drag-failed", failed)
area.connect("drag-data-delete", deleted)
area.connect("drag-end", ended)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
