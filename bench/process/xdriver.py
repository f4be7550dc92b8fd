"""What the whole-process benchmarks share: a private Xvfb, a program run
under it with a home of its own, driven by xdotool, its CPU read from its
process clock, and the prose they type into and open.

Imported by process_bench.py and large_text.py, which run from this folder.
"""

import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

QUIET = 0.3  # seconds without CPU that end an action
POLL = 0.002


class GaveUp(Exception):
    pass


def cpu_clock(pid):
    # MAKE_PROCESS_CPUCLOCK(pid, CPUCLOCK_SCHED): what clock_getcpuclockid gives.
    return ((~pid) << 3) | 2


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def start_display(cpu, screen=(1024, 768)):
    """Xvfb on a display number of its own choosing, pinned to `cpu` when
    given; DISPLAY is set to it."""
    read, write = os.pipe()
    command = ["Xvfb", "-displayfd", str(write), "-screen", "0",
               f"{screen[0]}x{screen[1]}x24", "-nolisten", "tcp"]
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    xvfb = subprocess.Popen(command, pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return xvfb


def window_geometry(window):
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                           capture_output=True, text=True).stdout
    values = dict(line.split("=") for line in shell.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


# ---- the texts ----

WORDS = ("the of and to in is was that for on with as by at it from his her an which or be "
         "are this had not but they have one were all their there been has when who will "
         "more no if out so said what up its about into than them can only other new some "
         "could time these two may then do first any my now such like our over man me even "
         "most made after also did many before must through back years where much your way "
         "well down should because each just those people how too little state good very "
         "make world still own see men work long get here between both life being under "
         "never day same another know while last might us great old year off come since "
         "against go came right used take three").split()


def prose_block(seed, size):
    """Lines of words ending in CR LF, a blank line now and then: at least
    `size` bytes, whole lines."""
    rng = random.Random(seed)
    lines = []
    length = 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 14)))
        line = line[0].upper() + line[1:] + "."
        if rng.random() < 0.1:
            line += "\r\n"
        lines.append(line)
        length += len(line) + 2
    return ("\r\n".join(lines) + "\r\n").encode()


# ---- the program ----

class Driven:
    """One run of a program under the display, with its own home folder in
    `home_in` (None: the system's temporary folder), pinned to `cpu` when
    given; what it prints goes to programs.log in args.work. `preexec` runs
    in the child before it execs."""

    def __init__(self, args, path, cpu, home_prefix, home_in=None, preexec=None):
        self.args = args
        self.home = tempfile.mkdtemp(prefix=home_prefix, dir=home_in)
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.home + "/config",
                   XDG_RUNTIME_DIR=self.home, QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1")
        env.pop("QT_ACCESSIBILITY", None)
        command = [path]
        if cpu is not None:
            command = ["taskset", "-c", str(cpu)] + command
        self.started = time.monotonic()
        with open(os.path.join(args.work, "programs.log"), "ab") as log:
            log.write(f"---- {path}\n".encode())
            log.flush()
            self.process = subprocess.Popen(command, env=env, stdout=log, stderr=log,
                                            preexec_fn=preexec)
        # taskset execs the program: the same process.
        self.pid = self.process.pid
        self.clock = cpu_clock(self.pid)

    def alive(self):
        return self.process.poll() is None

    def check_alive(self):
        if not self.alive():
            raise GaveUp(f"the program ended (status {self.process.returncode})")

    def cpu(self):
        try:
            return time.clock_gettime(self.clock)
        except OSError:
            self.check_alive()
            raise

    def waiting_on_disk(self):
        try:
            with open(f"/proc/{self.pid}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] == "D"
        except OSError:
            return False

    def settle(self, since_cpu, since_wall, timeout=None, watch=None):
        """Until the process has used no CPU for QUIET seconds: (CPU since
        `since_cpu`, wall from `since_wall` to its last use). `watch`, if
        given, is called every round and may end the wait by returning True."""
        timeout = timeout or self.args.timeout
        last = self.cpu()
        last_busy = time.monotonic()
        while True:
            time.sleep(POLL)
            now = time.monotonic()
            self.check_alive()
            cpu = self.cpu()
            if cpu != last or self.waiting_on_disk():
                last = cpu
                last_busy = now
            elif now - last_busy >= QUIET:
                return last - since_cpu, last_busy - since_wall
            if watch and watch():
                return last - since_cpu, last_busy - since_wall
            if now - since_wall > timeout:
                raise GaveUp(f"> {timeout:.0f} s")

    def measure(self, action, timeout=None):
        self.settle(self.cpu(), time.monotonic())
        cpu, wall = self.cpu(), time.monotonic()
        action()
        return self.settle(cpu, wall, timeout)

    def woken_by(self, *keys, timeout=30):
        """Sends keys and returns when the program first used CPU after
        them: xdotool's own start (20-50 ms here) and its wait after the key
        lie outside what the program does."""
        before = self.cpu()
        sender = subprocess.Popen(["xdotool", *keys], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + timeout
        while self.cpu() == before and time.monotonic() < deadline:
            time.sleep(0.0002)
        woken = time.monotonic()
        if sender.wait() != 0:
            raise GaveUp("xdotool failed")
        return woken

    def windows(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)],
                              capture_output=True, text=True).stdout.split()

    def wait_windows(self, count, timeout=30):
        deadline = time.monotonic() + timeout
        while len(self.windows()) < count:
            self.check_alive()
            if time.monotonic() > deadline:
                raise GaveUp("no window")
            time.sleep(0.01)

    def named(self, name, visible=True):
        return subprocess.run(["xdotool", "search", *(["--onlyvisible"] if visible else []),
                               "--name", f"^{name}$"],
                              capture_output=True, text=True).stdout.split()

    def main_window(self):
        found = self.named(self.title)
        if not found:
            raise GaveUp("no main window")
        return found[0]

    def focus_main(self):
        xdotool("windowfocus", "--sync", self.main_window())

    def kill(self):
        if self.alive():
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)
