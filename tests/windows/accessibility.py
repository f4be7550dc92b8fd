"""The program as a screen reader sees it over AT-SPI.

Types into the real program with xdotool and reads back what a screen reader
reads: the text area by its role and name, its text, caret, selection and
states, the text changes it announces, and the password field.

    accessibility.py PID WINDOW
"""

import sys

import pyatspi

from atspiclient import (application, check, find, finish, focus_window, pump,
                         states, wait_for, xdotool)

pid = int(sys.argv[1])
window = sys.argv[2]


def lines(text):
    """The text with every form of line break as "\\n": the first text area
    gave a break as U+2029, the program's own view gives it as CR LF."""
    return text.replace("\r\n", "\n").replace("\u2029", "\n")


app = wait_for("the program on the accessibility bus",
               lambda: application(pid))
check("the application is called tavrinel", app.name == "tavrinel", app.name)
memo = wait_for("a text object named Text",
                lambda: find(app, pyatspi.ROLE_TEXT, "Text"))
password = wait_for("a password text named Password",
                    lambda: find(app, pyatspi.ROLE_PASSWORD_TEXT, "Password"))

focus_window(window)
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


# And what the password field announces: a neutral symbol for each key,
# never a character typed.
from_password = []


def on_event(event):
    if event.source == memo:
        announced.append((event.type, event.detail1, event.detail2,
                          event.any_data))
    elif event.source == password:
        from_password.append((event.type, event.detail1, event.detail2,
                              str(event.any_data or "")))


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
shown = password.queryText()
wait_for("the password to be typed",
         lambda: shown.characterCount == len(secret))
pump(0.5)
# Each key echoed as GTK's password entry echoes it: one symbol where it went.
changes = [e for e in from_password if e[0].startswith("object:text-changed")]
check("each key typed into the password field is told as one '*'",
      changes == [("object:text-changed:insert", i, 1, "*")
                  for i in range(len(secret))], changes)
from_password.clear()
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
told = "".join(e[3] for e in from_password)
check("the password field's text changes carry no characters",
      not any(c in told for c in secret + "other9"), from_password)
check("typing over the password tells the old one gone and each new key, "
      "as stars",
      ("object:text-changed:delete", 0, len(secret), "*" * len(secret))
      in from_password
      and sum(e == ("object:text-changed:insert", e[1], 1, "*")
              for e in from_password) == len("other9"), from_password)

for kind in ("object:text-changed:insert", "object:text-changed:delete",
             "object:text-caret-moved", "object:text-selection-changed"):
    pyatspi.Registry.deregisterEventListener(on_event, kind)

finish("The text area and the password field read over AT-SPI as they should.")
