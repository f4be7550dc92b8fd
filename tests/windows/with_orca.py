"""Orca itself reading the program, as its debug log shows: flat review's
"say line" on a 2M-digit message is answered with the caret's row, having
read only the rows on screen; the caret on a lone LF says its mark; each key
typed into the password field is echoed as "*", never as its letter; the
contact window is read with all its lines when it opens. No speech server runs (Orca finds none and goes on,
logging what it would say) and no braille display.

    with_orca.py PID WINDOW    (run by accessibility.sh; files in $work)
Exits 77 when Orca is not installed, or runs already for this user.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

import pyatspi

from atspiclient import (application, check, find, finish, focus_window, menu,
                         pump, states, wait_for, windows_shown, xdotool)

pid = int(sys.argv[1])
window = sys.argv[2]
work = os.environ["work"]
DIGITS = 2_000_000

if shutil.which("orca") is None:
    print("skipped: no orca (Debian's orca)", file=sys.stderr)
    sys.exit(77)

app = wait_for("the program on the accessibility bus", lambda: application(pid))
memo = wait_for("a text object named Text",
                lambda: find(app, pyatspi.ROLE_TEXT, "Text"))
text = memo.queryText()
focus_window(window)
wait_for("the text area to have the focus",
         lambda: pyatspi.STATE_FOCUSED in states(memo))

# The message opened and the caret put in its middle before Orca starts.
message = os.path.join(work, "message.txt")
with open(message, "wb") as f:
    f.write(os.urandom(DIGITS // 2).hex().upper().encode())
menu(pid, app, "File", "Down", "Down", "Return")
wait_for("the Open dialog", lambda: find(app, pyatspi.ROLE_DIALOG, "Open"))
focus_window("Open")
time.sleep(0.3)
xdotool("type", "--delay", "5", message)
xdotool("key", "Return")
wait_for("the message", lambda: text.characterCount >= DIGITS, 60)
focus_window(window)
text.setCaretOffset(DIGITS // 2)
wait_for("the caret in the middle", lambda: text.caretOffset == DIGITS // 2)

log = os.path.join(work, "orca.log")
# Orca as installed, its debug log written a line at a time (it is written
# in blocks otherwise, and read here as it goes). Speech Dispatcher, where it
# is installed, is not started for it: no sound and nothing left running.
LAUNCH = """
import builtins, runpy, sys
log, orca = sys.argv[1], sys.argv[2]
plain_open = builtins.open
def open(file, mode="r", buffering=-1, *args, **kwargs):
    if file == log and buffering == -1:
        buffering = 1
    return plain_open(file, mode, buffering, *args, **kwargs)
builtins.open = open
sys.argv = [orca] + sys.argv[3:]
runpy.run_path(orca, run_name="__main__")
"""
orca = subprocess.Popen(
    [sys.executable, "-c", LAUNCH, log, shutil.which("orca"),
     "--disable", "braille", "--user-prefs", os.path.join(work, "orca"),
     "--debug-file", log],
    env=dict(os.environ, SPEECHD_CMD="/bin/false",
             SPEECHD_ADDRESS="unix_socket:" + os.path.join(work, "no-speech")),
    stdout=open(os.path.join(work, "orca.out"), "w"), stderr=subprocess.STDOUT)


def logged():
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def stop_orca():
    if orca.poll() is None:
        orca.send_signal(signal.SIGTERM)
        try:
            orca.wait(3)
        except subprocess.TimeoutExpired:
            orca.kill()
            orca.wait()


try:
    # Orca has found the program once it presents the window with the focus.
    wait_for("Orca to present the text area",
             lambda: "SPEECH OUTPUT: 'Text text.'" in logged()
             or orca.poll() is not None, 60)
    if orca.poll() is not None:
        with open(os.path.join(work, "orca.out")) as f:
            said = f.read().strip()
        # Orca runs once for each user, and says so.
        if "already running" in said:
            print(f"skipped: {said}", file=sys.stderr)
            sys.exit(77)
        sys.exit(f"Orca ended: {said}")
    focus_window(window)
    pump(1.0)
    before = len(logged())
    # KP_Up (KP_8 without Num Lock) is flat review's "say line" on the
    # desktop layout. A reader stuck in the message passes no key on and
    # logs nothing more; 30 s is far more than Orca takes with a screen.
    xdotool("key", "KP_Up")
    said = re.compile(r"Speak the current flat review line.*?"
                      r"SPEECH OUTPUT: '([^']*)'", re.S)
    wait_for("Orca to say the line",
             lambda: said.search(logged()[before:]), 30)
    answer = logged()[before:]
    spoken = said.search(answer).group(1)
    check("Orca said the caret's row of the message",
          re.fullmatch(r"[0-9A-F]{20,}", spoken) is not None, spoken[:80])
    ranges = [(int(a), int(b)) for a, b in re.findall(
        r"FLAT REVIEW: Getting lines for \[text \| Text\] offsets (\d+)-(\d+)",
        answer)]
    # Orca 43 logs the stretch it fetched; later versions (Ubuntu 24.04's
    # 46) log flat review otherwise, and there what it said is what shows.
    version = subprocess.run(["orca", "--version"], capture_output=True,
                             text=True).stdout.strip()
    major = re.search(r"\d+", version)
    newer_orca = major is not None and int(major.group()) > 43
    if not newer_orca:
        check("Orca looked for the rows on screen once", len(ranges) == 1, ranges)
    else:
        print(f"note: Orca {version} logs no stretch of the text it fetched;"
              " what it said is checked", file=sys.stderr)
    if ranges:
        first, last = ranges[0]
        check("the rows Orca read are those around the caret",
              first <= DIGITS // 2 <= last, ranges)
        # A screen of rows of a few hundred digits at most, not the message.
        check("Orca read a screen of rows, not the message",
              last - first <= 20_000, ranges)

    # A lone LF, reached by the caret: said as the mark drawn for it, not as
    # a blank line's end.
    marks = os.path.join(work, "marks.txt")
    with open(marks, "wb") as f:
        f.write(b"one\ntwo\r\n")
    menu(pid, app, "File", "Down", "Down", "Return")
    wait_for("the Open dialog", lambda: find(app, pyatspi.ROLE_DIALOG, "Open"))
    focus_window("Open")
    time.sleep(0.3)
    xdotool("type", "--delay", "5", marks)
    xdotool("key", "Return")
    wait_for("the file with a lone LF", lambda: text.characterCount == 9, 30)
    focus_window(window)
    wait_for("Orca back in the text area",
             lambda: pyatspi.STATE_FOCUSED in states(memo))
    pump(1.0)
    xdotool("key", "Right", "Right")
    wait_for("the caret before the LF", lambda: text.caretOffset == 2)
    pump(1.0)
    before = len(logged())
    xdotool("key", "Right")
    wait_for("Orca to say the character at the caret",
             lambda: "SPEECH OUTPUT: '" in logged()[before:], 30)
    pump(1.0)
    spoken = [" ".join(e.split()) for e in re.findall(
        r"SPEECH OUTPUT: '([^']*)'", logged()[before:])]
    if newer_orca:
        # Orca 46 may present the window again as the caret moves, and says
        # the caret's line with the mark in it.
        check("Orca said the lone LF as its mark",
              any("\u240a" in e for e in spoken)
              and not any("blank" in e.lower() for e in spoken), spoken)
    else:
        check("Orca said the lone LF as its mark", spoken == ["\u240a"], spoken)

    # Typing a password, once Orca is in the field: one "*" a key (a star
    # to the synthesizer), never the letter.
    xdotool("key", "Tab")
    wait_for("Orca to present the password field",
             lambda: "SPEECH OUTPUT: 'Password: password text.'" in logged(),
             30)
    pump(0.5)
    before = len(logged())
    xdotool("type", "--delay", "100", "qz")
    wait_for("Orca to echo the password's keys",
             lambda: logged()[before:].count("SPEECH OUTPUT: '*'") >= 2, 30)
    pump(0.5)
    echoed = [e.strip() for e in re.findall(r"SPEECH OUTPUT: '([^']*)'",
                                            logged()[before:])]
    check("Orca echoed a star for each key of the password and no letter",
          echoed == ["*", "*"], echoed)

    # Quit on an unchanged text: the contact window, read as a dialog with
    # its lines when it opens (a window manager would activate it).
    before = len(logged())
    menu(pid, app, "File", "Up", "Return")
    wait_for("the contact window", lambda: windows_shown(pid) == 1)
    focus_window("Contact")
    wait_for("Orca to read the contact window",
             lambda: "SPEECH OUTPUT: 'Contact dialog" in logged()[before:],
             30)
    pump(1.0)
    contact = find(app, pyatspi.ROLE_DIALOG, "Contact")
    lines = [a.name for a in pyatspi.findAllDescendants(
        contact, lambda a: a.getRole() == pyatspi.ROLE_LABEL)]
    read = " ".join(" ".join(r.split()) for r in re.findall(
        r"SPEECH OUTPUT: '([^']*)'", logged()[before:]))
    check("Orca read every line of the contact window as it opened",
          len(lines) >= 6 and all(line in read for line in lines),
          (lines, read))
except SystemExit:
    print("Orca's log ends:", *logged().splitlines()[-40:], sep="\n",
          file=sys.stderr)
    raise
finally:
    stop_orca()

finish("Orca said the line of a 2M-digit message from a screen of rows, the "
       "lone LF's mark, a star for each key of the password, and the contact "
       "window's lines.")
