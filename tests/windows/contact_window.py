"""The contact window as a screen reader meets it over AT-SPI when it opens
on Quit: a dialog named Contact whose description holds its lines, in order,
as a message box is read, and which is activated for the reader to present.

    contact_window.py PID WINDOW    (run by accessibility.sh)
"""

import sys

import pyatspi

from atspiclient import (application, check, find, finish, focus_window, menu,
                         pump, states, wait_for)

pid = int(sys.argv[1])
window = sys.argv[2]

app = wait_for("the program on the accessibility bus", lambda: application(pid))
memo = wait_for("a text object named Text",
                lambda: find(app, pyatspi.ROLE_TEXT, "Text"))
focus_window(window)
wait_for("the text area to have the focus",
         lambda: pyatspi.STATE_FOCUSED in states(memo))

activated = []


def on_activate(event):
    activated.append((event.source.getRole(), event.source.name))


pyatspi.Registry.registerEventListener(on_activate, "window:activate")
pump(0.3)

# File > Quit, the last item of the first menu, on an unchanged text.
menu(pid, app, "File", "Up", "Return")
contact = wait_for(
    "the contact window as a dialog",
    lambda: next((c for c in (app.getChildAtIndex(i)
                              for i in range(app.childCount))
                  if c is not None and c.name == "Contact"
                  and pyatspi.STATE_SHOWING in states(c)), None))
check("the contact window is a dialog",
      contact.getRole() == pyatspi.ROLE_DIALOG, contact.getRoleName())
# A window manager activates a window it maps; none runs here.
focus_window("Contact")
wait_for("the contact window to be activated",
         lambda: (pyatspi.ROLE_DIALOG, "Contact") in activated)

labels = [a.name for a in pyatspi.findAllDescendants(
    contact, lambda a: a.getRole() == pyatspi.ROLE_LABEL)]
check("the contact window shows its lines as labels", len(labels) >= 6,
      labels)
check("the dialog's description is its lines, in order",
      contact.description == "\n".join(labels),
      (contact.description, labels))
button = find(contact, pyatspi.ROLE_PUSH_BUTTON, "Ok")
check("Ok has the focus", button is not None
      and pyatspi.STATE_FOCUSED in states(button))

pyatspi.Registry.deregisterEventListener(on_activate, "window:activate")
finish("The contact window opens as a dialog whose description is its lines.")
