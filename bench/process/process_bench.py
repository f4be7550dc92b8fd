#!/usr/bin/env python3
"""Whole-process benchmark: the real program as a user meets it.

Starts Tavrinel and a bare QPlainTextEdit editor (bare_editor.cpp) in turn
under a private Xvfb, drives them with xdotool (XTest keys, menus by Alt then
the arrows, File > Open through the real dialog with the name typed), and
prints one table, the programs side by side. Every figure but the wall times
is CPU time of the whole process, utime + stime, read from its CPU clock
(clock_getcpuclockid: what /proc/PID/stat rounds to ticks, in nanoseconds),
from just before the action until the process has used none for 300 ms; a
main thread waiting on the disk counts as busy. Rows:

  start          wall until the window is mapped; CPU until flat
  open 100 MB    File > Open of 100 MB of prose, dialog and typing included
  save 100 MB    File > Save of it: wall time from the key's arrival (the
                 program's first CPU after it) until flat, beside a plain
                 write + fsync of the same bytes into the same folder just
                 before and after, and beside that with a rename over the old
                 file and the folder's fsync; CPU with the menu
  encrypt, decrypt  of that text, the Text menu by keys
  key ...        bursts of 20 keys, all at once and 12 ms apart, CPU per key:
                 in 10 MB of prose, at the start and at the end of one line
                 of 20M digits
  drag the bar   the scroll bar's thumb pressed at the top of 10 MB of prose,
                 the mouse moved to the bar's end 4 pixels at a time, 8 ms
                 apart (a hand's pace), and let go; CPU of the whole drag

The programs, Xvfb and this driver each run on a core of their own (--no-pin
lets the system place them). A step longer than --timeout ends that
program's session, and its cell says why. Two to three minutes a run, most
of it the bare editor; --runs 3 prints medians and ranges; --part prose runs
the keys and the drag in 10 MB of prose alone.

  cmake --build build --target process_bench
  bench/process/process_bench.py --program build/tavrinel \\
      --bare build/bench/process/bare_editor --work build/bench/process/work

Needs Python 3, Xvfb, xdotool, xwininfo (x11-utils), taskset and
ImageMagick's import (to see that the thumb went to the end).
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

from xdriver import Driven, GaveUp, prose_block, start_display, xdotool

PASSWORD = "pw"
MB = 1000 * 1000


class Program(Driven):
    """One run of a program under the display, with its own home folder."""

    def __init__(self, args, path, title, cpu):
        self.title = title
        super().__init__(args, path, cpu, "process_bench_home_")

    def wait_windows(self, count, timeout=None):
        super().wait_windows(count, timeout or self.args.timeout)

    def mapped(self):
        info = subprocess.run(["xwininfo", "-name", self.title], capture_output=True, text=True)
        return "IsViewable" in info.stdout

    def focus_password(self):
        """A click into the password field: both programs have it along the
        bottom edge, 150 pixels from the left, whatever had the focus."""
        window = self.main_window()
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True).stdout
        height = int(dict(line.split("=") for line in geometry.split())["HEIGHT"])
        xdotool("mousemove", "--window", window, "150", str(height - 15), "click", "1")

    def bytes_read(self):
        with open(f"/proc/{self.pid}/io") as io:
            return int(dict(line.split(": ") for line in io.read().splitlines())["rchar"])

    def open_file(self, path):
        """File > Open, the name typed into the dialog once it has settled
        (keys sent before it is ready are lost)."""
        main = set(self.windows())
        self.menu("o")
        self.wait_windows(2)
        dialog = [w for w in self.windows() if w not in main]
        if dialog:
            xdotool("windowfocus", "--sync", dialog[0])
        self.settle(self.cpu(), time.monotonic())
        xdotool("type", "--delay", "0", path)
        # Return may only close the completer's list: then once more.
        for _ in range(3):
            self.settle(self.cpu(), time.monotonic())
            if len(self.windows()) < 2:
                break
            xdotool("key", "Return")
        # With no window manager, the keyboard's focus went with the dialog.
        self.focus_main()

    def maps(self, path):
        """Whether the program has `path` mapped (a large file is mapped, not
        read)."""
        with open(f"/proc/{self.pid}/maps") as maps:
            return any(line.rstrip("\n").endswith(path) for line in maps)

    def measure_open(self, path):
        before = self.bytes_read()
        result = self.measure(lambda: self.open_file(path))
        read = self.bytes_read() - before >= os.path.getsize(path) or self.maps(path)
        if not read or len(self.windows()) > 1:
            raise GaveUp(f"{os.path.basename(path)} was not opened")
        return result

    def open_menu(self):
        """Alt alone, then Down opens File."""
        xdotool("key", "alt")
        xdotool("key", "Down")
        deadline = time.monotonic() + 5
        while len(self.windows()) < 2:
            if time.monotonic() > deadline:
                raise GaveUp("the menu did not open")
            time.sleep(0.01)
        time.sleep(0.05)

    def menu(self, *keys):
        """File opened; `keys` then go to the menu."""
        self.open_menu()
        xdotool("key", *keys)

    def stop(self):
        self.kill()


def keys(count, delay):
    xdotool("key", "--delay", str(delay), *(["x"] * count))


# ---- the texts ----

def prose(size, seed):
    """Lines of words ending in CR LF, paragraphs between: 1 MB made once and
    repeated, so that 100 MB is quick to write."""
    block = prose_block(seed, MB)
    whole = block * (size // len(block) + 1)
    return whole[:size - 2] + b"\r\n"  # whole lines, so that a save gives the same bytes


def make_files(work):
    os.makedirs(work, exist_ok=True)
    files = {
        "prose100.txt": lambda: prose(100 * MB, 1),
        "prose10.txt": lambda: prose(10 * MB, 2),
        "digits20M.txt": lambda: random.Random(3).randbytes(10 * MB).hex().upper().encode(),
    }
    paths = {}
    for name, make in files.items():
        path = os.path.join(work, name)
        if not os.path.exists(path):
            with open(path + ".new", "wb") as out:
                out.write(make())
            os.replace(path + ".new", path)
        paths[name] = path
    return paths


# ---- one session of each kind ----

def session_big(args, kind, path, title, cpus, files, rows):
    """Start, then Open, Save, Encrypt and Decrypt of the 100 MB text."""
    original = files["prose100.txt"]
    saved = os.path.join(args.work, f"save_{kind.split()[0]}.txt")
    shutil.copyfile(original, saved)
    with open(original, "rb") as f:
        expected = f.read()

    program = Program(args, path, title, cpus["program"])
    try:
        rows.begin(kind, "start: wall until the window is mapped", "s")
        shown = None
        while shown is None:
            if program.mapped():
                shown = time.monotonic() - program.started
            elif time.monotonic() - program.started > args.timeout:
                raise GaveUp("no window")
            else:
                time.sleep(0.005)
        rows.add(shown)
        rows.begin(kind, "start: CPU until flat", "s")
        rows.add(program.settle(0.0, program.started)[0])
        program.focus_main()

        rows.begin(kind, "open 100 MB (dialog, name typed)", "s")
        rows.add(program.measure_open(saved)[0])

        # The floor first, just before, once unmeasured: each write then
        # meets page cache that a write has just given back (on a machine
        # whose free memory goes to a host, memory not touched lately costs
        # many times more, and would fall to whichever write came first).
        plain_write(args, expected)
        rows.begin("write + fsync", "save 100 MB: wall from the key's arrival", "s")
        rows.add(plain_write(args, expected))
        rows.begin("write + fsync + rename + folder fsync", "save 100 MB: wall from the key's arrival", "s")
        rows.add(plain_write(args, expected, over=saved))
        rows.begin(kind, "save 100 MB: wall from the key's arrival", "s")
        before = os.stat(saved)
        # CPU from before the menu, wall from the key that saves.
        program.settle(program.cpu(), time.monotonic())
        since = program.cpu()
        program.open_menu()
        key = program.woken_by("key", "s", timeout=args.timeout)
        cpu, wall = program.settle(since, key)
        after = os.stat(saved)
        if (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns):
            raise GaveUp("nothing was saved")
        with open(saved, "rb") as f:
            if f.read() != expected:
                raise GaveUp("the saved file differs from the text opened")
        rows.add(wall)
        rows.begin(kind, "save 100 MB: CPU, menu included", "s")
        rows.add(cpu)

        rows.begin(kind, "encrypt 100 MB", "s")
        program.focus_password()
        xdotool("type", PASSWORD)
        rows.add(program.measure(lambda: program.menu("Right", "Right", "Return"))[0])

        rows.begin(kind, "decrypt 100 MB", "s")
        program.focus_password()
        xdotool("type", PASSWORD)
        cpu, _ = program.measure(lambda: program.menu("Right", "Right", "Down", "Return"))
        if len(program.windows()) > 1:
            raise GaveUp("the password was refused")
        rows.add(cpu)
    except GaveUp as e:
        rows.gave_up(str(e))
    finally:
        program.stop()
        os.unlink(saved)

    # The floor again, after.
    rows.begin("write + fsync", "save 100 MB: wall from the key's arrival", "s")
    rows.add(plain_write(args, expected))


def plain_write(args, expected, over=None):
    """The same bytes by plain system calls into the same folder: the
    seconds of a write and an fsync; with `over`, also what a save that keeps
    the old file whole until the new one is does: the new file renamed over a
    copy of `over` and the folder synced."""
    plain = os.path.join(args.work, "plain_write.txt")
    target = os.path.join(args.work, "plain_target.txt")
    if over:
        shutil.copyfile(over, target)
    start = time.monotonic()
    fd = os.open(plain, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    view = memoryview(expected)
    while view:
        view = view[os.write(fd, view):]
    os.fsync(fd)
    os.close(fd)
    if over:
        os.rename(plain, target)
        folder = os.open(args.work, os.O_RDONLY | os.O_DIRECTORY)
        os.fsync(folder)
        os.close(folder)
    took = time.monotonic() - start
    os.unlink(target if over else plain)
    return took


def pixel(x, y):
    """The colour of a pixel of the screen."""
    return subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                           "rgb:-"], capture_output=True, check=True).stdout


def drag_bar(program, bar):
    """The scroll bar's thumb, at the top of the text, dragged to the bar's
    end. `bar` is where the bar lies in the program's window as it opens
    (Fusion under Xvfb): the thumb's middle across, its middle at the top and
    the groove's end."""
    window = program.main_window()
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                              capture_output=True, text=True).stdout
    at = dict(line.split("=") for line in geometry.split())
    x = int(at["X"]) + bar[0]
    top, end = int(at["Y"]) + bar[1], int(at["Y"]) + bar[2]
    moves = []
    for y in range(top + 4, end + 1, 4):
        moves += ["mousemove", str(x), str(y), "sleep", "0.008"]
    # The thumb's colour with the pointer over it, as it is after the drag.
    xdotool("mousemove", str(x), str(top))
    program.settle(program.cpu(), time.monotonic())
    thumb = pixel(x, top)
    cpu, _ = program.measure(lambda: xdotool("mousedown", "1", *moves, "mouseup", "1"))
    if pixel(x, top) == thumb or pixel(x, end - 4) != thumb:
        raise GaveUp("the thumb did not go to the end")
    return cpu


def session_keys(args, kind, path, title, cpus, files, rows, name, places, bar=None):
    program = Program(args, path, title, cpus["program"])
    label = "10 MB prose" if name == "prose10.txt" else "20M-digit line"
    try:
        program.wait_windows(1)
        program.settle(0.0, program.started)
        program.focus_main()
        rows.begin(kind, f"open {label} (dialog, name typed)", "s")
        rows.add(program.measure_open(files[name])[0])
        for place, key in places:
            program.measure(lambda: xdotool("key", key))
            for delay, how in ((0, "burst"), (12, "12 ms apart")):
                rows.begin(kind, f"key {place}, {how}", "ms")
                rows.add(program.measure(lambda: keys(20, delay))[0] / 20 * 1000)
        if bar:
            program.measure(lambda: xdotool("key", "ctrl+Home"))
            rows.begin(kind, f"drag the scroll bar end to end in {label}", "s")
            rows.add(drag_bar(program, bar))
    except GaveUp as e:
        rows.gave_up(str(e))
    finally:
        program.stop()


class Rows:
    """The table: a row per work, a column per program; a cell holds the
    median of its runs, or why the session gave up there."""

    def __init__(self):
        self.order = []
        self.units = {}
        self.values = {}
        self.notes = {}
        self.current = None

    def begin(self, kind, row, unit):
        if row not in self.units:
            self.order.append(row)
            self.units[row] = unit
        self.current = (kind, row)

    def add(self, value):
        self.values.setdefault(self.current, []).append(value)

    def gave_up(self, why):
        self.notes[self.current] = why
        print(f"  {self.current[0]}: {self.current[1]}: gave up: {why}", file=sys.stderr)

    def cell(self, kind, row):
        values = self.values.get((kind, row))
        if not values:
            return self.notes.get((kind, row), "")
        unit = self.units[row]
        digits = 2 if unit == "ms" else 3
        text = f"{statistics.median(values):.{digits}f} {unit}"
        if len(values) > 1:
            text += f" ({min(values):.{digits}f}-{max(values):.{digits}f})"
        return text

    def print(self):
        kinds = list(dict.fromkeys(kind for kind, _ in list(self.values) + list(self.notes)))
        table = [["work"] + kinds, ["---"] * (len(kinds) + 1)]
        for row in self.order:
            table.append([row] + [self.cell(kind, row) for kind in kinds])
        for line in table:
            print("| " + " | ".join(line) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True, help="the tavrinel executable")
    parser.add_argument("--bare", required=True, help="the bare_editor executable")
    parser.add_argument("--work", required=True,
                        help="folder for the texts (on a disk, so that fsync means something)")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="seconds a step may take before the session gives up")
    parser.add_argument("--no-pin", action="store_true")
    parser.add_argument("--only", choices=["tavrinel", "bare"], help="run one program")
    parser.add_argument("--part", choices=["all", "files", "keys", "prose"], default="all",
                        help="the rows of the 100 MB commands, or of the keys, or both; "
                             "prose: the keys and the drag in 10 MB of prose alone")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xwininfo", "taskset"):
        if not shutil.which(tool):
            raise SystemExit(f"process_bench needs {tool}")

    cpus = {"program": None, "display": None}
    if not args.no_pin:
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) >= 3:
            cpus = {"program": allowed[-1], "display": allowed[-2]}
            os.sched_setaffinity(0, {allowed[-3]})

    files = make_files(os.path.abspath(args.work))
    args.work = os.path.abspath(args.work)
    xvfb = start_display(cpus["display"])
    rows = Rows()
    # Each with where its scroll bar lies in its window.
    programs = [("tavrinel", args.program, "Tavrinel 1.01", (420, 45, 262)),
                ("bare QPlainTextEdit", args.bare, "Bare editor", (418, 56, 300))]
    if args.only:
        programs = [p for p in programs if p[0].startswith(args.only)]
    try:
        for run in range(args.runs):
            for kind, path, title, bar in programs:
                print(f"run {run + 1}: {kind}", file=sys.stderr)
                if args.part in ("all", "files"):
                    session_big(args, kind, path, title, cpus, files, rows)
                if args.part == "files":
                    continue
                session_keys(args, kind, path, title, cpus, files, rows, "prose10.txt",
                             [("in 10 MB prose", "ctrl+Home")], bar)
                if args.part == "prose":
                    continue
                session_keys(args, kind, path, title, cpus, files, rows, "digits20M.txt",
                             [("at the start of a 20M-digit line", "ctrl+Home"),
                              ("at the end of a 20M-digit line", "ctrl+End")])
    finally:
        xvfb.terminate()
        xvfb.wait()
    rows.print()


if __name__ == "__main__":
    main()
