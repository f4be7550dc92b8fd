#!/usr/bin/env python3
"""Large-text benchmark: the real program with a text of any size, in a real
memory control group.

Starts Tavrinel under a private Xvfb inside a cgroup v1 memory group of its
own (memory.limit_in_bytes = --limit, the process put in the group before it
execs, so everything it charges is the group's), drives it with xdotool as
process_bench.py does (menus by Alt then the arrows, File > Open through the
real dialog with the name typed) and prints one table. CPU is the whole
process's, utime + stime from its CPU clock, from the key that starts an
action until the process has used none for 300 ms (a main thread waiting on
the disk counts as busy); wall times end at the same point unless said.

Two sessions, each a fresh program in a fresh group:

  text (--size)   open: wall from the dialog's Enter to the first rows drawn
                  (a 400x28 strip of the screen under the menu bar taken by
                  ImageMagick's `import` round after round: dark pixels in at
                  least 20 columns), and to quiet; CPU
                  keys: Ctrl+Home then 20 keys at once; Find of a marker line
                  made in the middle of the text, Esc, Right, 20 keys; Ctrl+End,
                  20 keys: CPU per key
                  Find of a string that is not in the text (Ctrl+F, typed,
                  Enter): the whole text, wrapped round
                  Save as to a new name (Ctrl+Shift+S, the name typed): wall,
                  beside `cp` + fsync of the same file into the same folder;
                  then cmp of the saved file against the text with the keys
                  where they were typed (the keys at the end after the last
                  CR LF, and no CR LF after them: a last line gains one as a
                  file is read, not as it is saved)
                  VmRSS, the group's memory.usage_in_bytes and
                  memory.max_usage_in_bytes (page cache charged to the group
                  included) after open, the keys and the save
  coding (--coding-size)  open, password typed into the field, Text >
                  Encrypt, password again, Text > Decrypt: wall, CPU, memory,
                  the first rows' pixels changed each time; Save as and cmp
                  against the file opened

The first rows are looked for with the main window at the top left and tall,
so that the dialogs, centred on it, leave them in sight; an error box, the
progress window or a dialog still up holds the look back. The first rows'
time is seen up to a round of the look (~0.1 s) late.

After every step: whether the program still runs (status 137: killed, by the
group's OOM killer here), and whether it showed an error box (a window
titled with the program's name, "tavrinel"; a picture of it goes to --work).

The texts are prose with CR LF lines, made once into --work and kept for the
next run (sizes in decimal units: 8G = 8,000,000,000 bytes; the limit in
binary ones: 2G = 2 GiB). Up to the text twice plus the coding text on the
disk at once. Each heavy step may take minutes: --timeout is per step.

  bench/process/large_text.py --program build/tavrinel --work /var/tmp/large
  bench/process/large_text.py --program build/tavrinel --work /var/tmp/large --quick

Needs root (the group), cgroup v1's memory controller, Python 3, Xvfb,
xdotool, xwininfo, ImageMagick's import, cmp and taskset.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import time

from xdriver import (QUIET, Driven, GaveUp, prose_block, start_display, window_geometry,
                     xdotool)

PATIENCE = 30  # seconds a quiet program may take to show what it did
PASSWORD = "pw"
TITLE = "Tavrinel 1.01"
MARKER = b"Middlemark"
MISSING = "zqxjk"
KEYS = 20
SCREEN = (1280, 1024)
GROUPS = "/sys/fs/cgroup/memory"


def parse_size(text, unit):
    text = text.strip().upper().rstrip("B").rstrip("I")
    factors = {"K": unit, "M": unit ** 2, "G": unit ** 3, "T": unit ** 4}
    if text and text[-1] in factors:
        return int(float(text[:-1]) * factors[text[-1]])
    return int(text)


def human(n, binary=False):
    unit, names = (1024, "KiB MiB GiB TiB") if binary else (1000, "kB MB GB TB")
    value = float(n)
    name = "B"
    for candidate in names.split():
        if value < unit:
            break
        value /= unit
        name = candidate
    return f"{value:.2f} {name}" if name != "B" else f"{n} B"


# ---- the memory group ----

class Group:
    def __init__(self, limit):
        if not os.path.exists(os.path.join(GROUPS, "memory.limit_in_bytes")):
            raise SystemExit(f"large_text needs cgroup v1's memory controller at {GROUPS}")
        self.path = os.path.join(GROUPS, f"large_text-{os.getpid()}-{time.monotonic_ns()}")
        os.mkdir(self.path)
        self.write("memory.limit_in_bytes", limit)
        # No swap here; where there is, memory and swap together get the same bound.
        if os.path.exists(os.path.join(self.path, "memory.memsw.limit_in_bytes")):
            self.write("memory.memsw.limit_in_bytes", limit)

    def write(self, name, value):
        with open(os.path.join(self.path, name), "w") as f:
            f.write(str(value))

    def read(self, name):
        with open(os.path.join(self.path, name)) as f:
            return int(f.read().split()[0])

    def stat(self):
        with open(os.path.join(self.path, "memory.stat")) as f:
            return {name: int(value) for name, value in (line.split() for line in f)}

    def enter(self):
        """In the child before exec: the program starts in the group."""
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    def oom_kills(self):
        try:
            with open(os.path.join(self.path, "memory.oom_control")) as f:
                fields = dict(line.split() for line in f.read().splitlines())
            return int(fields.get("oom_kill", 0))
        except OSError:
            return 0

    def remove(self):
        # What the program started is the group's too: Qt's D-Bus autolaunch
        # (dbus-launch and its daemon) would stay until the display goes.
        with open(os.path.join(self.path, "cgroup.procs")) as f:
            for pid in f.read().split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        for _ in range(300):
            try:
                self.write("memory.force_empty", 0)
            except OSError:
                pass
            try:
                os.rmdir(self.path)
                return
            except OSError:
                time.sleep(0.2)
        print(f"could not remove {self.path}", file=sys.stderr)


# ---- the program ----

class Program(Driven):
    title = TITLE

    def __init__(self, args, group):
        self.group = group
        super().__init__(args, args.program, args.cpus["program"] if args.cpus else None,
                         "large_text_home_", home_in=args.work, preexec=group.enter)

    # -- state --

    def check_alive(self):
        if not self.alive():
            code = self.process.returncode
            why = "killed (status 137)" if code in (-9, 137) else f"ended (status {code})"
            kills = self.group.oom_kills()
            raise GaveUp(f"the program {why}" + (f", the group's OOM killer {kills}x" if kills
                                                  else ""))

    def status(self, *names):
        found = {}
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                name, _, value = line.partition(":")
                if name in names:
                    found[name] = int(value.split()[0]) * 1024
        return [found.get(name, 0) for name in names]

    def memory(self):
        return (self.status("VmRSS")[0], self.group.read("memory.usage_in_bytes"),
                self.group.read("memory.max_usage_in_bytes"))

    def quiet(self):
        self.settle(self.cpu(), time.monotonic())

    def settle_until(self, since_cpu, since_wall, done, watch=None):
        """settle() again while the program is quiet but `done()` is not
        true yet (work waiting on something, a box still to come); returns
        (CPU, wall, what done() gave, quiet pauses before it). Quiet and
        not done for PATIENCE seconds gives up."""
        pauses = 0
        first_quiet = None
        while True:
            cpu, wall = self.settle(since_cpu, since_wall, watch=watch)
            result = done()
            if result:
                return cpu, wall, result, pauses
            pauses += 1
            now = time.monotonic()
            first_quiet = first_quiet or now
            if now - first_quiet > PATIENCE:
                raise GaveUp(f"quiet for {PATIENCE} s and not done")
            if now - since_wall > self.args.timeout:
                raise GaveUp(f"> {self.args.timeout:.0f} s")

    # -- windows --

    def place(self):
        """Top left, tall: a dialog centred on the window (Qt's place for it
        with no window manager) then leaves the first text rows in sight."""
        window = self.main_window()
        xdotool("windowmove", "--sync", window, "0", "0")
        xdotool("windowsize", "--sync", window, str(SCREEN[0] - 280), str(SCREEN[1] - 24))
        self.quiet()
        self.geometry = window_geometry(window)
        self.main_id = window
        self.seen = {}

    def error_box(self):
        """The picture's path if an error box is showing, else None."""
        # Titled with the application's name: the executable's.
        boxes = self.named(os.path.basename(self.args.program))
        if not boxes:
            return None
        self.args.boxes += 1
        picture = os.path.join(self.args.work, f"error_box_{self.args.boxes}.png")
        subprocess.run(["import", "-window", boxes[0], picture], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return picture

    def check_box(self):
        picture = self.error_box()
        if picture:
            raise GaveUp(f"an error box ({picture})")

    def strip(self, strip_w=400, strip_h=28):
        """The first text rows' pixels, grey."""
        x, y, width, _ = self.geometry
        return subprocess.run(["import", "-window", "root", "-crop",
                               f"{strip_w}x{strip_h}+{x + 6}+{y + 24}", "-depth", "8", "gray:-"],
                              capture_output=True).stdout

    def strip_clear(self):
        """No other window of the program over the strip (a progress window
        may stay up while the first rows already show)."""
        main = self.main_id
        x, y, _, _ = self.geometry
        left, top, right, bottom = x + 6, y + 24, x + 406, y + 52
        for window in self.windows():
            if window == main:
                continue
            if window not in self.seen:
                self.seen[window] = window_geometry(window)
            wx, wy, ww, wh = self.seen[window]
            if wx < right and wx + ww > left and wy < bottom and wy + wh > top:
                return False
        return True

    def rows_drawn(self):
        """Dark pixels in at least 20 columns of the first text row's strip."""
        strip_w, strip_h = 400, 28
        raw = self.strip(strip_w, strip_h)
        if len(raw) < strip_w * strip_h:
            return False
        columns = set()
        for row in range(strip_h):
            line = raw[row * strip_w:(row + 1) * strip_w]
            columns.update(i for i, value in enumerate(line) if value < 110)
        return len(columns) >= 20

    def menu(self, *keys):
        """Alt alone, Down opens File; then `keys` go to the menu."""
        before = len(self.windows())
        xdotool("key", "alt")
        xdotool("key", "Down")
        deadline = time.monotonic() + 10
        while len(self.windows()) <= before:
            self.check_alive()
            if time.monotonic() > deadline:
                raise GaveUp("the menu did not open")
            time.sleep(0.01)
        time.sleep(0.05)
        if keys:
            xdotool("key", *keys)

    def dialog_named(self, path, opening):
        """A file dialog opened by the caller: the name typed, Enter once it
        is ready; returns the wall time when the program woke to it. Enter
        may only close the completer's list: then again."""
        main = self.main_window()
        self.wait_windows(2)
        dialog = [w for w in self.windows() if w != main]
        xdotool("windowfocus", "--sync", dialog[0])
        self.quiet()
        if not opening:
            xdotool("key", "ctrl+a")  # the proposed name goes
        xdotool("type", "--delay", "0", path)
        for _ in range(3):
            self.quiet()
            woken = self.woken_by("key", "Return")
            # The dialog gone (or something else in its place) is the answer.
            for _ in range(100):
                if dialog[0] not in self.windows():
                    return woken
                time.sleep(0.01)
            if self.named("Open") or self.named("Save as"):
                continue
            return woken
        raise GaveUp("the file dialog stayed")


# ---- the texts ----

class Text:
    """`size` bytes of prose (about: whole lines) with a line "Middlemark."
    at a line start near the middle, made into `work` once. Its bytes come
    again from the same seed for each check, not from the file, so a
    program that wrote into the file it opened would not go unseen."""

    def __init__(self, work, size, seed):
        self.path = os.path.join(work, f"prose{seed}_{size}.txt")
        self.seed = seed
        self.wanted = size
        self.block = prose_block(seed, 4 * 1000 * 1000)
        self.blocks_before = size // 2 // len(self.block)
        self.middle = self.blocks_before * len(self.block)
        if not os.path.exists(self.path):
            print(f"making {self.path}", file=sys.stderr)
            with open(self.path + ".new", "wb") as out:
                for chunk in self.chunks():
                    out.write(chunk)
                out.flush()
                os.fsync(out.fileno())
            os.replace(self.path + ".new", self.path)
        self.size = os.path.getsize(self.path)

    def chunks(self):
        written = 0
        for _ in range(self.blocks_before):
            yield self.block
            written += len(self.block)
        marker_line = MARKER + b".\r\n"
        yield marker_line
        written += len(marker_line)
        while self.wanted - written >= len(self.block):
            yield self.block
            written += len(self.block)
        rest = self.wanted - written
        if rest >= 2:
            cut = self.block.rfind(b"\r\n", 0, rest)
            yield self.block[:cut + 2] if cut > 0 else b"\r\n"

    def stamp(self):
        info = os.stat(self.path)
        return info.st_size, info.st_mtime_ns, info.st_ctime_ns, info.st_ino

    def expected(self, insertions):
        """The text's bytes with (offset, bytes) put in."""
        position = 0
        pending = sorted(insertions)
        for chunk in self.chunks():
            end = position + len(chunk)
            start = 0
            while pending and pending[0][0] <= end:
                offset, data = pending.pop(0)
                yield chunk[start:offset - position]
                yield data
                start = offset - position
            yield chunk[start:]
            position = end
        if pending:
            raise GaveUp(f"an insertion past the end ({pending[0][0]})")


def cmp_with(saved, stream):
    """cmp of the saved file against the expected bytes, fed on its input."""
    check = subprocess.Popen(["cmp", "-", saved], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        for chunk in stream:
            check.stdin.write(chunk)
        check.stdin.close()
    except BrokenPipeError:
        pass
    said = check.stdout.read().decode(errors="replace").strip()
    return check.wait() == 0, said


def cp_fsync(source, folder):
    target = os.path.join(folder, "cp_copy.txt")
    start = time.monotonic()
    subprocess.run(["cp", source, target], check=True)
    fd = os.open(target, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)
    took = time.monotonic() - start
    os.unlink(target)
    return took


# ---- the table ----

class Rows:
    def __init__(self):
        self.rows = []

    def add(self, work, value):
        self.rows.append((work, value))
        print(f"  {work}: {value}", file=sys.stderr, flush=True)

    def print(self, heading):
        print(f"| {heading} | |")
        print("| --- | --- |")
        for work, value in self.rows:
            print(f"| {work} | {value} |")


def seconds(value):
    return f"{value:.3f} s"


def memory_row(rows, program, when):
    rss, usage, peak = program.memory()
    rows.add(f"memory {when}: VmRSS / group usage / group max usage",
             f"{human(rss, True)} / {human(usage, True)} / {human(peak, True)}")
    anon, file = program.status("RssAnon", "RssFile")
    rows.add(f"memory {when}: RssAnon / RssFile (the file's pages mapped, wherever charged)",
             f"{human(anon, True)} / {human(file, True)}")
    stat = program.group.stat()
    rows.add(f"memory {when}: the group's rss / cache / mapped_file (memory.stat)",
             " / ".join(human(stat.get(name, 0), True) for name in ("rss", "cache", "mapped_file")))


def open_text(program, rows, path, what):
    """File > Open of `path`: wall to the first rows and to quiet, CPU."""
    program.menu("o")
    cpu0 = program.cpu()
    woken = program.dialog_named(path, opening=True)
    drawn = []

    peak = [0, 0, 0]

    def watch():
        stat = program.group.stat()
        for i, name in enumerate(("rss", "cache", "mapped_file")):
            peak[i] = max(peak[i], stat.get(name, 0))
        if not drawn and program.strip_clear() and program.rows_drawn():
            drawn.append(time.monotonic())
        return False

    box = []

    def done():
        if not box or not box[0]:
            box[:] = [program.error_box()]
        if box[0]:
            return True
        if not drawn and program.strip_clear() and program.rows_drawn():
            drawn.append(time.monotonic())
        return bool(drawn)

    cpu, wall, _, pauses = program.settle_until(cpu0, woken, done, watch=watch)
    box = box[0]
    if pauses:
        rows.add(f"open {what}: quiet pauses of {QUIET} s before it was done", str(pauses))
    # Seen up to a round of the watch (~0.1 s) late; drawn once quiet at the latest.
    rows.add(f"open {what}: wall from Enter to the first rows drawn",
             seconds(min(drawn[0] - woken, wall)) if drawn else "no rows drawn")
    rows.add(f"open {what}: wall from Enter to quiet" + (" (an error box showing)" if box else ""),
             seconds(wall))
    rows.add(f"open {what}: CPU (dialog and typing included)", seconds(cpu))
    rows.add(f"open {what}: the group's rss / cache / mapped_file at most, looked at as it "
             "opened", " / ".join(human(value, True) for value in peak))
    if box:
        memory_row(rows, program, "at the error box")
        raise GaveUp(f"an error box ({box})")
    if not drawn:
        raise GaveUp("the text did not show")


def burst(program, rows, where):
    program.quiet()
    anon0 = program.status("RssAnon")[0]
    cpu0, wall0 = program.cpu(), time.monotonic()
    xdotool("key", "--delay", "0", *(["x"] * KEYS))
    cpu, wall = program.settle(cpu0, wall0)
    program.check_box()
    rows.add(f"key {where}: CPU per key, burst of {KEYS}", f"{cpu / KEYS * 1000:.2f} ms")
    rows.add(f"key {where}: wall of the burst to quiet", seconds(wall))
    anon = program.status("RssAnon")[0]
    rows.add(f"key {where}: RssAnon after, and its growth over the burst",
             f"{human(anon, True)} ({human(anon - anon0, True)})")


def find(program, text):
    """Ctrl+F, `text` typed, Enter: (CPU, wall) from the Enter to quiet."""
    program.focus_main()
    xdotool("key", "ctrl+f")
    deadline = time.monotonic() + 10
    while not program.named("Find"):
        program.check_alive()
        if time.monotonic() > deadline:
            raise GaveUp("the Find window did not open")
        time.sleep(0.01)
    xdotool("windowfocus", "--sync", program.named("Find")[0])
    program.quiet()
    xdotool("type", "--delay", "0", text)
    program.quiet()
    cpu0 = program.cpu()
    woken = program.woken_by("key", "Return")
    cpu, wall = program.settle(cpu0, woken)
    program.check_box()
    return cpu, wall


def close_find(program):
    xdotool("key", "Escape")
    program.quiet()
    program.focus_main()


MARGIN = 2 * 1024 ** 3  # left free on the disk, which others share


def room_for(rows, folder, bytes_written, what):
    """Whether the disk can take what a step may write and still keep
    MARGIN free; else the step is skipped, and its row says why."""
    free = shutil.disk_usage(folder).free
    if free >= bytes_written + MARGIN:
        return
    raise GaveUp(f"skipped {what}: {human(free, True)} free on the disk, "
                 f"{human(bytes_written + MARGIN, True)} wanted")


def save_as(program, rows, path, what, floor_of=None):
    """Ctrl+Shift+S, the new name typed: wall from Enter to quiet; beside cp
    + fsync of `floor_of` into the same folder."""
    size = os.path.getsize(floor_of) if floor_of else 0
    room_for(rows, os.path.dirname(path), max(size, program.text_size), f"save as {what}")
    if floor_of:
        cp_fsync(floor_of, os.path.dirname(path))  # page cache as the save meets it
        rows.add(f"save as {what}: cp + fsync of the file opened, same folder",
                 seconds(cp_fsync(floor_of, os.path.dirname(path))))
    program.focus_main()
    program.quiet()
    cpu0 = program.cpu()
    xdotool("key", "ctrl+shift+s")
    woken = program.dialog_named(path, opening=False)
    cpu, wall = program.settle(cpu0, woken)
    program.check_box()
    if not os.path.exists(path):
        raise GaveUp("nothing was saved")
    rows.add(f"save as {what}: wall from Enter to quiet", seconds(wall))
    rows.add(f"save as {what}: CPU (dialog and typing included)", seconds(cpu))


def compare(rows, what, saved, stream):
    same, said = cmp_with(saved, stream)
    rows.add(f"{what}: cmp against what is expected",
             "same bytes" if same else f"DIFFERENT: {said} (kept as {saved}.different)")
    if same:
        os.unlink(saved)
    else:
        os.replace(saved, saved + ".different")


def shot(args, name):
    if args.shots:
        args.boxes += 1
        subprocess.run(["import", "-window", "root",
                        os.path.join(args.work, f"shot_{args.boxes:02}_{name}.png")])


def step(rows, program, what, action):
    """One step; a failure is written in its row and ends the session."""
    try:
        action()
        shot(program.args, what.replace(" ", "_"))
        program.check_alive()
        return True
    except GaveUp as e:
        if program.alive():
            shot(program.args, what.replace(" ", "_") + "_stopped")
        rows.add(f"{what}: stopped", str(e))
        return False


def unchanged_row(rows, text, stamp):
    rows.add(f"{os.path.basename(text.path)} opened: size, times and inode afterwards",
             "as before" if text.stamp() == stamp else f"CHANGED: {stamp} -> {text.stamp()}")


def session_text(args, rows, text):
    path, middle, size = text.path, text.middle, text.size
    stamp = text.stamp()
    what = human(size)
    group = Group(args.limit)
    program = Program(args, group)
    program.text_size = size
    saved = os.path.join(args.work, "saved_text.txt")
    if os.path.exists(saved):
        os.unlink(saved)
    try:
        program.wait_windows(1)
        program.quiet()
        program.place()
        program.focus_main()
        if not step(rows, program, f"open {what}", lambda: open_text(program, rows, path, what)):
            return
        memory_row(rows, program, "after open")
        insertions = []

        def keys_start():
            xdotool("key", "ctrl+Home")
            burst(program, rows, "at the start")
            insertions.append((0, b"x" * KEYS))

        def keys_middle():
            cpu, wall = find(program, MARKER.decode())
            rows.add("find the middle's marker (down from the start): wall / CPU",
                     f"{seconds(wall)} / {seconds(cpu)}")
            close_find(program)
            xdotool("key", "Right")  # to the marker's end
            burst(program, rows, "in the middle")
            insertions.append((middle + len(MARKER), b"x" * KEYS))

        def keys_end():
            program.quiet()
            cpu0 = program.cpu()
            woken = program.woken_by("key", "ctrl+End")
            cpu, wall = program.settle(cpu0, woken)
            rows.add("Ctrl+End: wall / CPU", f"{seconds(wall)} / {seconds(cpu)}")
            burst(program, rows, "at the end")
            insertions.append((size, b"x" * KEYS))

        for name, action in (("keys at the start", keys_start),
                             ("keys in the middle", keys_middle),
                             ("keys at the end", keys_end)):
            if not step(rows, program, name, action):
                return
        memory_row(rows, program, "after the keys")

        def find_missing():
            cpu, wall = find(program, MISSING)
            # What its bottom line said, to look at.
            picture = os.path.join(args.work, "find_missing.png")
            subprocess.run(["import", "-window", program.named("Find")[0], picture],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            rows.add(f"find a string not in the text ({what}, wrapped round): wall / CPU",
                     f"{seconds(wall)} / {seconds(cpu)} (the window: {picture})")
            close_find(program)

        if not step(rows, program, "find", find_missing):
            return
        if args.no_save:
            return
        if not step(rows, program, "save as",
                    lambda: save_as(program, rows, saved, what, floor_of=path)):
            return
        memory_row(rows, program, "after save as")
        # The keys at the end went after the last CR LF, and stay without one:
        # a CR LF is added to a last line as a file is read, not as it is saved.
        compare(rows, f"save as {what}", saved, text.expected(insertions))
    finally:
        unchanged_row(rows, text, stamp)
        rows.add(f"the program ({what} in {human(args.limit, True)})",
                 "still running" if program.alive()
                 else f"ended, status {program.process.returncode}")
        stop(program, group)


def session_coding(args, rows, text):
    path, size = text.path, text.size
    stamp = text.stamp()
    what = human(size)
    group = Group(args.limit)
    program = Program(args, group)
    program.text_size = size
    saved = os.path.join(args.work, "saved_decrypted.txt")
    if os.path.exists(saved):
        os.unlink(saved)
    try:
        program.wait_windows(1)
        program.quiet()
        program.place()
        program.focus_main()
        if not step(rows, program, f"open {what}", lambda: open_text(program, rows, path, what)):
            return
        memory_row(rows, program, f"after open {what}")

        def password():
            x, y, width, height = program.geometry
            xdotool("mousemove", "--window", program.main_window(), "150", str(height - 15),
                    "click", "1")
            program.quiet()
            xdotool("type", PASSWORD)
            program.quiet()

        def coding(name, keys):
            def action():
                # Encrypt's message is twice the text, and may go through a
                # scratch file on the disk.
                room_for(rows, args.work, 2 * size, name)
                password()
                shown = program.strip()
                cpu0 = program.cpu()
                program.menu(*keys[:-1])
                program.quiet()
                woken = program.woken_by("key", keys[-1])
                def done():
                    return program.error_box() or program.strip() != shown

                cpu, wall, box, pauses = program.settle_until(cpu0, woken, done)
                if pauses:
                    rows.add(f"{name} {what}: quiet pauses of {QUIET} s before it was done",
                             str(pauses))
                if box is not True:
                    rows.add(f"{name} {what}: wall from Enter on the item to the error box / CPU",
                             f"{seconds(wall)} / {seconds(cpu)}")
                    memory_row(rows, program, "at the error box")
                    raise GaveUp(f"an error box ({box})")
                if len(program.windows()) > 1:
                    raise GaveUp(f"a window stayed after {name}: {program.error_box()}")
                rows.add(f"{name} {what}: wall from Enter on the item to quiet / CPU (menu "
                         "included)",
                         f"{seconds(wall)} / {seconds(cpu)}")
                memory_row(rows, program, f"after {name}")
            return action

        if not step(rows, program, "encrypt", coding("encrypt", ["Right", "Right", "Return"])):
            return
        if not step(rows, program, "decrypt",
                    coding("decrypt", ["Right", "Right", "Down", "Return"])):
            return
        if not step(rows, program, "save as after decrypt",
                    lambda: save_as(program, rows, saved, f"{what} decrypted")):
            return
        compare(rows, f"decrypted {what}", saved, text.expected([]))
    finally:
        unchanged_row(rows, text, stamp)
        rows.add(f"the program (coding {what} in {human(args.limit, True)})",
                 "still running" if program.alive()
                 else f"ended, status {program.process.returncode}")
        stop(program, group)


def stop(program, group):
    if program.alive():
        program.process.send_signal(signal.SIGKILL)
    program.process.wait()
    shutil.rmtree(program.home, ignore_errors=True)
    group.remove()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True, help="the tavrinel executable")
    parser.add_argument("--work", required=True,
                        help="folder for the texts, on a disk with room for twice --size "
                             "and --coding-size")
    parser.add_argument("--size", default="8G", help="the text (decimal: 8G = 8e9 bytes)")
    parser.add_argument("--limit", default="2G", help="the group's limit (binary: 2G = 2 GiB)")
    parser.add_argument("--coding-size", default="4G", help="the text encrypted and decrypted")
    parser.add_argument("--quick", action="store_true",
                        help="--size 1G --limit 512M --coding-size 256M")
    parser.add_argument("--part", choices=["all", "text", "coding"], default="all")
    parser.add_argument("--timeout", type=float, default=1800.0,
                        help="seconds a step may take before the session gives up")
    parser.add_argument("--no-pin", action="store_true")
    parser.add_argument("--no-save", action="store_true",
                        help="no Save as in the text session (a text larger than half the disk's room)")
    parser.add_argument("--shots", action="store_true",
                        help="a picture of the screen after every step, into --work")
    parser.add_argument("--label", default="", help="a heading for the table")
    parser.add_argument("--remove-texts", action="store_true",
                        help="delete the texts made, at the end")
    args = parser.parse_args()
    if args.quick:
        args.size, args.limit, args.coding_size = "1G", "512M", "256M"
    size = parse_size(args.size, 1000)
    coding_size = parse_size(args.coding_size, 1000)
    args.limit = parse_size(args.limit, 1024)
    args.program = os.path.abspath(args.program)
    args.work = os.path.abspath(args.work)
    args.boxes = 0
    os.makedirs(args.work, exist_ok=True)
    for tool in ("Xvfb", "xdotool", "xwininfo", "taskset", "import", "cmp", "cp"):
        if not shutil.which(tool):
            raise SystemExit(f"large_text needs {tool}")
    if os.geteuid() != 0:
        raise SystemExit("large_text needs root for its memory group")

    args.cpus = None
    allowed = sorted(os.sched_getaffinity(0))
    display_cpu = None
    if not args.no_pin and len(allowed) >= 3:
        args.cpus = {"program": allowed[-1]}
        display_cpu = allowed[-2]
        os.sched_setaffinity(0, {allowed[-3]})

    texts = []
    if args.part in ("all", "text"):
        texts.append(Text(args.work, size, 1))
    if args.part in ("all", "coding"):
        texts.append(Text(args.work, coding_size, 2))
    xvfb = start_display(display_cpu, SCREEN)
    rows = Rows()
    load = open("/proc/loadavg").read().split()[:3]
    rows.add("machine load (1, 5, 15 min) at the start", " ".join(load))
    try:
        if args.part in ("all", "text"):
            session_text(args, rows, texts[0])
        if args.part in ("all", "coding"):
            session_coding(args, rows, texts[-1])
    finally:
        xvfb.terminate()
        xvfb.wait()
        load = open("/proc/loadavg").read().split()[:3]
        rows.add("machine load (1, 5, 15 min) at the end", " ".join(load))
        if args.remove_texts:
            for text in texts:
                os.unlink(text.path)
    parts = {"all": f"{human(size)} text, {human(coding_size)} coded",
             "text": f"{human(size)} text", "coding": f"{human(coding_size)} coded"}
    heading = args.label or (f"{os.path.basename(args.program)}: {parts[args.part]}, "
                             f"in {human(args.limit, True)}")
    rows.print(heading)


if __name__ == "__main__":
    main()
