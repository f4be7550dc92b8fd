"""The program as a screen reader sees it over AT-SPI.

Types into the real program with xdotool and reads back what a screen reader
reads: the text area by its role and name, its text, caret, selection and
states, the text changes it announces, and the password field.

    accessibility.py PID WINDOW
"""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

pid = int(sys.argv[1])
window = sys.argv[2]
failures = []


def check(what, ok, seen=None):
    if not ok:
        failures.append(what if seen is None else f"{what} (saw {seen!r})")


def pump(seconds=0.0):
    """Lets events queued for this process arrive, for at least `seconds`."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, probe, timeout=10.0):
    end = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() >= end:
            sys.exit(f"timed out waiting for {what}")
        pump(0.1)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True)


def find(root, role, name):
    """The first object below `root` with this role and name."""
    matches = pyatspi.findAllDescendants(
        root, lambda a: a.getRole() == role and a.name == name)
    return matches[0] if matches else None


def lines(text):
    """The text with every form of line break as "\\n": the first text area
    gave a break as U+2029, the program's own view gives it as CR LF."""
    return text.replace("\r\n", "\n").replace("\u2029", "\n")


def states(accessible):
    return set(accessible.getState().getStates())


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


app = wait_for("the program on the accessibility bus", application)
check("the application is called tavrinel", app.name == "tavrinel", app.name)
memo = wait_for("a text object named Text",
                lambda: find(app, pyatspi.ROLE_TEXT, "Text"))
password = wait_for("a password text named Password",
                    lambda: find(app, pyatspi.ROLE_PASSWORD_TEXT, "Password"))

# No window manager runs here, so the window is given the keyboard itself.
xdotool("search", "--name", f"^{window}$", "windowfocus", "--sync")
# The text area starts with the focus.
wait_for("the text area to have the focus",
         lambda: pyatspi.STATE_FOCUSED in states(memo))
memo_states = states(memo)
for name in ("EDITABLE", "MULTI_LINE", "FOCUSABLE", "ENABLED", "SHOWING"):
    check(f"the text area is {name.lower()}",
          getattr(pyatspi, "STATE_" + name) in memo_states)
check("the text area is not single-line",
      pyatspi.STATE_SINGLE_LINE not in memo_states)
check("the text area is an editable text",
      memo.queryEditableText() is not None)

# What the text area announces while it is typed into.
announced = []


# And what the password field announces, which must carry no characters.
from_password = []


def on_event(event):
    if event.source == memo:
        announced.append((event.type, event.detail1, event.detail2,
                          event.any_data))
    elif event.source == password:
        from_password.append((event.type, event.any_data))


listener = pyatspi.Registry.registerEventListener
for kind in ("object:text-changed:insert", "object:text-changed:delete",
             "object:text-caret-moved", "object:text-selection-changed"):
    listener(on_event, kind)
pump(0.3)

first, second = "Tavrinel reads aloud", "the second line."
xdotool("type", "--delay", "30", first)
xdotool("key", "Return")
xdotool("type", "--delay", "30", second + "!")
xdotool("key", "BackSpace")
typed = first + "\n" + second

text = memo.queryText()
wait_for("the typed text in the text area",
         lambda: lines(text.getText(0, -1)) == typed, timeout=15.0)
pump(0.5)
whole = text.getText(0, -1)
count = text.characterCount
check("the character count is the length of the text", count == len(whole),
      (count, len(whole)))
check("the caret is at the end of what was typed", text.caretOffset == count,
      (text.caretOffset, count))
check("nothing is selected after typing", text.getNSelections() == 0,
      text.getNSelections())

# Units a screen reader reads by: character, word, line.
word_at = whole.index("reads") + 2
unit, start, end = text.getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_CHAR)
check("the character at 0 is T", (unit, start, end) == ("T", 0, 1),
      (unit, start, end))
unit, start, end = text.getTextAtOffset(word_at,
                                        pyatspi.TEXT_BOUNDARY_WORD_START)
check("the word inside 'reads' is 'reads'",
      unit.strip() == "reads" and whole[start:end] == unit, (unit, start, end))
unit, start, end = text.getTextAtOffset(word_at,
                                        pyatspi.TEXT_BOUNDARY_LINE_START)
check("the line at the start is the first line",
      lines(unit).rstrip("\n") == first and start == 0, (unit, start, end))
unit, start, end = text.getTextAtOffset(count - 3,
                                        pyatspi.TEXT_BOUNDARY_LINE_START)
check("the line at the end is the second line",
      lines(unit) == second and end == count, (unit, start, end))

# What was announced: the typed characters inserted in order, the removed
# "!", and the caret following.
inserted = [e for e in announced if e[0] == "object:text-changed:insert"]
removed = [e for e in announced if e[0] == "object:text-changed:delete"]
carets = [e for e in announced if e[0] == "object:text-caret-moved"]
check("the typing was announced as insertions in order",
      lines("".join(str(e[3]) for e in inserted)) == typed + "!",
      [e[3] for e in inserted])
# Each insertion starts where the one before it ended, its length that of
# its text.
ends = [0] + [e[1] + e[2] for e in inserted]
check("each insertion was announced where it happened, with its length",
      all(e[1] == ends[i] and e[2] == len(str(e[3]))
          for i, e in enumerate(inserted)), [e[1:3] for e in inserted])
check("Backspace was announced as one character removed before the end",
      removed and removed[-1][1:3] == (count, 1), [e[1:3] for e in removed])
check("the caret's last move was announced at the end",
      carets and carets[-1][1] == count, [e[1] for e in carets][-3:])

# A selection made with the keys, as a screen reader reads it.
announced.clear()
xdotool("key", "shift+Left", "shift+Left", "shift+Left", "shift+Left")
wait_for("a selection", lambda: text.getNSelections() == 1)
pump(0.5)
selection = tuple(text.getSelection(0))
check("Shift+Left four times selects the last four characters",
      selection == (count - 4, count), selection)
check("the caret is at the selection's start", text.caretOffset == count - 4,
      text.caretOffset)
check("the selection change was announced",
      any(e[0] == "object:text-selection-changed" for e in announced),
      [e[0] for e in announced])
xdotool("key", "End")
wait_for("the selection to go", lambda: text.getNSelections() == 0)

# The password field, reached with Tab: its text is not readable in the clear.
secret = "hidden7"
xdotool("key", "Tab")
wait_for("the password field to have the focus",
         lambda: pyatspi.STATE_FOCUSED in states(password))
xdotool("type", "--delay", "30", secret)
pump(0.5)
shown = password.queryText()
wait_for("the password to be typed", lambda: shown.characterCount > 0)
seen = shown.getText(0, -1)
check("the password is not readable through the text", secret not in seen,
      seen)
for offset in range(len(secret)):
    unit = shown.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_CHAR)[0]
    check(f"the password's character {offset} is hidden",
          unit != secret[offset], unit)
check("the password is not in the field's name or description",
      secret not in password.name + password.description)
password_states = states(password)
check("the password field is editable and not multi-line",
      pyatspi.STATE_EDITABLE in password_states
      and pyatspi.STATE_MULTI_LINE not in password_states)
check("the text area did not take the password",
      lines(text.getText(0, -1)) == typed)
# Typed over: neither the new password nor the old one goes out in an event.
xdotool("key", "ctrl+a")
xdotool("type", "--delay", "30", "other9")
pump(0.5)
told = [str(data) for kind, data in from_password
        if kind.startswith("object:text-changed") and data]
check("the password field's text changes carry no characters",
      not any(c in "".join(told) for c in secret + "other9"), from_password)

for kind in ("object:text-changed:insert", "object:text-changed:delete",
             "object:text-caret-moved", "object:text-selection-changed"):
    pyatspi.Registry.deregisterEventListener(on_event, kind)

if failures:
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    sys.exit(1)
print("The text area and the password field read over AT-SPI as they should.")
