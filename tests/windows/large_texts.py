"""The program's large texts as a screen reader meets them over AT-SPI.

Against the real program: the text-changed events of File > Open, Paste and
Encrypt of tens of megabytes carry a bounded piece of text each; flat review
on a 20M-digit message, read as Orca reads it (each row's extents from the
caret's row outward, stopping where the rows leave the text area; and Orca's
own search for the rows inside the window), fetches a screen of rows, not the
message; a lone LF reads as the mark the view draws for it.

    large_texts.py PID WINDOW    (run by accessibility.sh; files in $work)
"""

import os
import sys
import time

import pyatspi

from atspiclient import (application, check, find, finish, focus_window, menu,
                         pump, states, wait_for, xdotool)

pid = int(sys.argv[1])
window = sys.argv[2]
work = os.environ["work"]

# The most text one event may carry: the program's bound on what it tells of
# a change.
LARGEST_TOLD = 4096
DIGITS = 20_000_000

app = wait_for("the program on the accessibility bus", lambda: application(pid))
memo = wait_for("a text object named Text",
                lambda: find(app, pyatspi.ROLE_TEXT, "Text"))
frame = wait_for("the main window",
                 lambda: find(app, pyatspi.ROLE_FRAME, window))
text = memo.queryText()
focus_window(window)
wait_for("the text area to have the focus",
         lambda: pyatspi.STATE_FOCUSED in states(memo))

# Every text change the text area tells, with the length of its text.
told = []


def on_change(event):
    if event.source == memo:
        told.append((event.type, event.detail1, event.detail2,
                     len(str(event.any_data or ""))))


caret_moves = []


def on_caret(event):
    if event.source == memo:
        caret_moves.append(event.detail1)


for kind in ("object:text-changed:insert", "object:text-changed:delete"):
    pyatspi.Registry.registerEventListener(on_change, kind)
pyatspi.Registry.registerEventListener(on_caret, "object:text-caret-moved")
pump(0.3)


def open_file(path):
    menu(pid, app, "File", "Down", "Down", "Return")
    wait_for("the Open dialog",
             lambda: find(app, pyatspi.ROLE_DIALOG, "Open"))
    focus_window("Open")
    time.sleep(0.3)
    xdotool("type", "--delay", "5", path)
    xdotool("key", "Return")
    wait_for("the Open dialog to close",
             lambda: find(app, pyatspi.ROLE_DIALOG, "Open") is None, 30)
    focus_window(window)


def count_becomes(size, what):
    wait_for(f"{what}: {size} characters",
             lambda: text.characterCount == size, 60)
    pump(1.0)


def events_bounded(what, size):
    """The events told since the last call: some, each with a bounded text,
    and the reader sent to the caret afterwards."""
    check(f"{what} was told as a text change", told, len(told))
    longest = max((e[3] for e in told), default=0)
    check(f"every event of {what} carries at most {LARGEST_TOLD} characters",
          longest <= LARGEST_TOLD, longest)
    check(f"each event of {what} says the length of the text it carries",
          all(e[2] == e[3] for e in told), [e[1:] for e in told])
    check(f"{what} ends with the caret told", caret_moves, caret_moves)
    check(f"the text reads {size} characters after {what}",
          text.characterCount == size, text.characterCount)
    told.clear()
    caret_moves.clear()


# A lone LF (which a file keeps; a CR there ends its line) is a character of
# its line, read as the mark drawn for it, one character a byte; a CR LF
# stays a line break.
marks = os.path.join(work, "marks.txt")
with open(marks, "wb") as f:
    f.write(b"one\ntwo\r\nfour")
open_file(marks)
# The reader ends the last line with a line break.
count_becomes(15, "the file with a lone LF")
whole = text.getText(0, -1)
check("a lone LF reads as the symbol for line feed, a line break as CR LF",
      whole == "one\u240atwo\r\nfour\r\n", whole)
check("the lone LF is one character of its own",
      text.getTextAtOffset(3, pyatspi.TEXT_BOUNDARY_CHAR)
      == ("\u240a", 3, 4), text.getTextAtOffset(3, pyatspi.TEXT_BOUNDARY_CHAR))
check("the lone LF stays in its line",
      text.getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_LINE_START)
      == ("one\u240atwo\r\n", 0, 9),
      text.getTextAtOffset(1, pyatspi.TEXT_BOUNDARY_LINE_START))
told.clear()
caret_moves.clear()

# A 20M-digit message, one line: Open tells it in bounded pieces.
message = os.path.join(work, "message.txt")
with open(message, "wb") as f:
    f.write(os.urandom(DIGITS // 2).hex().upper().encode())
open_file(message)
SIZE = DIGITS + 2  # and the line break that ends it
count_becomes(SIZE, "the message")
events_bounded("Open of 20 MB", SIZE)


def extents(start, end):
    return tuple(text.getRangeExtents(start, end, pyatspi.DESKTOP_COORDS))


def place(offset):
    return tuple(text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS))


area = memo.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
top, bottom = area.y, area.y + area.height


def inside(box):
    return box[1] < bottom and box[1] + box[3] > top


# Flat review from the caret's row outward: up until a row leaves the top,
# down until one leaves the bottom, each row's extents asked as Orca asks
# them. A row is where its first character is: Qt's bridge counts the range's
# end in, which is the next row's first character. A character out of sight
# with no place of its own (a zero box on the area) would keep the reader
# going through the whole message.
text.setCaretOffset(DIGITS // 2)
wait_for("the caret in the middle", lambda: text.caretOffset == DIGITS // 2)
pump(0.5)


def row_at(offset):
    _, s, e = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
    extents(s, e)
    return s, e, place(s)


start, end, caret_row = row_at(text.caretOffset)
check("the caret's row is inside the text area", inside(caret_row),
      (caret_row, top, bottom))
GIVE_UP = 300
shown = [(start, end, caret_row)]
fetched = 1
above = below = None
while shown[0][0] > 0 and fetched < GIVE_UP:
    row = row_at(shown[0][0] - 1)
    fetched += 1
    if not inside(row[2]):
        above = row[2]
        break
    shown.insert(0, row)
while shown[-1][1] < DIGITS and fetched < GIVE_UP:
    row = row_at(shown[-1][1])
    fetched += 1
    if not inside(row[2]):
        below = row[2]
        break
    shown.append(row)
rows = len(shown)
height = caret_row[3]
check("flat review found where the screen ends, above and below",
      above is not None and below is not None, (fetched, rows))
check("flat review fetched the rows in sight and one beyond each edge",
      fetched == rows + 2 and rows <= area.height // max(1, height) + 1,
      (fetched, rows, area.height, height))
check("the rows in sight follow each other, one row height apart",
      all(b[2][1] - a[2][1] == height for a, b in zip(shown, shown[1:])),
      [r[2][1] for r in shown][:5])
if above is not None and below is not None:
    check("the row above the screen is where it would be drawn",
          above[1] == shown[0][2][1] - height, (above, shown[0][2]))
    check("the row below the screen is where it would be drawn",
          below[1] == shown[-1][2][1] + height, (below, shown[-1][2]))

# Characters far off: above the area before it, below after it, in order.
places = [place(o)[1] for o in
          (0, 1000, 1_000_001, DIGITS // 2 - 100_000, DIGITS // 2 + 100_000,
           DIGITS - 1)]
check("a character far before the rows in sight is above the area",
      places[0] + height <= top and places[2] + height <= top, places)
check("a character far after the rows in sight is below the area",
      places[4] >= bottom and places[5] >= bottom, places)
check("the farther a character, the farther its place",
      places == sorted(places), places)

# Orca 43's own search (flat_review.py): halving the message for the first
# character at or above the window's top and the first below its bottom,
# then reading every row in between.
window_box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
calls = 0


def orca_bound(limit):
    global calls
    low, high = 0, DIGITS
    middle, old = DIGITS // 2, 0
    while old != middle:
        old = middle
        calls += 1
        y = extents(middle, middle + 1)[1]
        if y > limit:
            high = middle
        else:
            low = middle
        middle = (high - low) // 2 + low
    return low, high


first, _ = orca_bound(window_box.y)
_, last = orca_bound(window_box.y + window_box.height)
lines_read = 0
offset = first
while offset < min(last, DIGITS) and lines_read < GIVE_UP:
    _, s, e = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
    lines_read += 1
    offset = max(e, offset + 1)
check("Orca's search narrows the message to the rows in the window",
      lines_read <= window_box.height // max(1, height) + 2,
      (first, last, lines_read))

# Paste: the whole message copied and pasted after itself.
xdotool("key", "ctrl+a", "ctrl+c", "ctrl+End")
pump(0.5)
told.clear()
caret_moves.clear()
xdotool("key", "ctrl+v")
count_becomes(2 * SIZE, "the paste")
events_bounded("Paste of 20 MB", 2 * SIZE)

# Encrypt: the password typed, Text > Encrypt by the keys.
xdotool("key", "Tab")
xdotool("type", "pw")
menu(pid, app, "Text", "Down", "Return")
# "pw", the separator and the text, two digits a byte.
count_becomes(2 * (3 + 2 * SIZE), "the encrypted message")
events_bounded("Encrypt of 40 MB", 2 * (3 + 2 * SIZE))

finish("Open, Paste and Encrypt told in bounded pieces; flat review read a "
       "screen of rows.")
