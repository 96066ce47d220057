#!/usr/bin/env python3
"""Wire to pixel: how long after a write at the far end of the line the window shows it.

Velmora runs under a private X server (Xvfb) with the VT100 emulator on COM1, linked
to one side of a pseudo-terminal. A probe (damage_probe.c, an X client using the
DAMAGE extension) watches the terminal's window. Each trial toggles one cell of the
bottom row between reverse video and normal (a short escape sequence written in one
piece, the cursor saved and restored around it); the time from that write to the
damage event after which the cell shows the new state is one sample. Trials are
spaced by a random 20-60 ms, so that they fall at every phase of the refresh tick.

Under --stream the other rows (a scroll region of rows 1-22) take plain text lines
at --rate bytes a second in pieces every --piece-ms, written by the same thread that
writes the trials' toggles, between two pieces.

  python3 bench/latency.py [--paint now|lazy|both] [--stream off|on|both]
                           [--trials N] [--rate BYTES_PER_S] [--piece-ms MS]

Prints p50, p90, p99 and max in milliseconds per case, and a table at the end.
Builds the program and the probe (the probe needs libXdamage's headers, which
scripts/setup installs). Exits 1 when a trial timed out or the window did not start.
"""
import argparse
import os
import pty
import queue
import random
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIT = b"\x1b7\x1b[24;1H\x1b[7m  \x1b[0m\x1b8"
UNLIT = b"\x1b7\x1b[24;1H\x1b[0m  \x1b8"
TIMEOUT_MS = 3000


def build():
    build_dir = os.environ.get("VELMORA_BUILD_DIR", os.path.join(TOP, "build"))
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", TOP, "-B", build_dir, "-G", "Ninja"], check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "velmora"], check=True,
                   stdout=subprocess.DEVNULL)
    probe = os.path.join(build_dir, "bench", "damage_probe")
    source = os.path.join(TOP, "bench", "damage_probe.c")
    if not os.path.exists(probe) or os.path.getmtime(probe) < os.path.getmtime(source):
        os.makedirs(os.path.dirname(probe), exist_ok=True)
        subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-o", probe, source, "-lXdamage",
                        "-lXfixes", "-lX11"], check=True)
    return os.path.join(build_dir, "app", "velmora"), probe


def holds_open(pid, path):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


class Line:
    """The far end of the line: one thread writes everything, the stream's pieces
    and the trials' toggles, so that a toggle never lands inside another write."""

    def __init__(self, master, rate, piece_ms):
        self.master = master
        self.rate = rate
        self.interval = piece_ms / 1000
        self.toggles = queue.Queue()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.master, view):]
            except BlockingIOError:
                time.sleep(0.0005)  # the line is full: the reader is behind

    def run(self):
        piece = max(1, int(self.rate * self.interval)) if self.rate else 0
        line, pending = 0, bytearray()
        next_at = time.monotonic()
        while not self.stop.is_set():
            try:
                data, done = self.toggles.get(timeout=max(0.0, next_at - time.monotonic())
                                              if piece else 0.05)
                done.put(time.monotonic_ns())
                self.write(data)
                continue
            except queue.Empty:
                pass
            try:
                os.read(self.master, 65536)  # answers, if any: never let them block
            except (BlockingIOError, OSError):
                pass
            if not piece:
                continue
            while len(pending) < piece:
                pending += b"line %09d  the quick brown fox jumps over the lazy dog\r\n" % line
                line += 1
            self.write(bytes(pending[:piece]))
            del pending[:piece]
            next_at += self.interval
            if next_at < time.monotonic() - 1:
                next_at = time.monotonic()

    def toggle(self, data):
        """Writes data between two pieces; returns the time of the write (ns)."""
        done = queue.Queue()
        self.toggles.put((data, done))
        return done.get()

    def close(self):
        self.stop.set()
        self.thread.join()


class Probe:
    def __init__(self, path, env):
        self.process = subprocess.Popen([path], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def percentile(ordered, p):
    index = min(len(ordered) - 1, max(0, int(round(p / 100 * len(ordered) + 0.5)) - 1))
    return ordered[index]


def measure(options, program, probe_path, paint, stream):
    scratch = tempfile.mkdtemp()
    server = shown = probe = line = None
    try:
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        dosdevices = os.path.join(scratch, "config", "Velmora", "dosdevices")
        os.makedirs(dosdevices)
        master, slave = pty.openpty()
        tty.setraw(slave)
        attrs = termios.tcgetattr(slave)
        attrs[6][termios.VMIN], attrs[6][termios.VTIME] = 1, 0
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        port = os.ttyname(slave)
        os.symlink(port, os.path.join(dosdevices, "com1"))
        read_fd, write_fd = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp"],
                                  pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = ":" + f.readline().strip()
        env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                   XDG_RUNTIME_DIR=runtime, HOME=scratch, QT_QPA_PLATFORM="xcb")
        command = [program, "COM1", "--vt100"]
        if paint != "default":
            command += ["--paint", paint]
        shown = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not holds_open(shown.pid, port):
            if time.monotonic() > deadline or shown.poll() is not None:
                print("latency: the window did not open the port", file=sys.stderr)
                return None
            time.sleep(0.1)
        time.sleep(2)  # let the window settle
        os.set_blocking(master, False)
        probe = Probe(probe_path, env)
        if probe.ask("window") == "none":
            print("latency: no window found", file=sys.stderr)
            return None
        line = Line(master, 0, 1)
        line.toggle(b"\x1b[2J\x1b[1;22r\x1b[H")
        time.sleep(0.6)
        probe.ask("snap")
        line.toggle(LIT)
        time.sleep(0.6)
        box = probe.ask("diff")
        if box == "none":
            print("latency: the cell did not show", file=sys.stderr)
            return None
        line.close()
        line = Line(master, options.rate if stream else 0, options.piece_ms)
        time.sleep(1 if stream else 0.2)
        lit = True
        samples, timeouts = [], 0
        for _ in range(options.trials):
            time.sleep(random.uniform(0.02, 0.06))
            lit = not lit
            if probe.ask(f"wait {int(lit)} {TIMEOUT_MS}") != "armed":
                return None
            written = line.toggle(LIT if lit else UNLIT)
            answer = probe.process.stdout.readline().strip()
            if answer == "timeout":
                timeouts += 1
                continue
            samples.append((int(answer) - written) / 1e6)
        return samples, timeouts
    finally:
        if line is not None:
            line.close()
        if probe is not None:
            probe.close()
        for p in (shown, server):
            if p is not None and p.poll() is None:
                p.terminate()
                p.wait(timeout=30)
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--paint", choices=("now", "lazy", "both", "default"), default="both")
    parser.add_argument("--stream", choices=("off", "on", "both"), default="both")
    parser.add_argument("--trials", type=int, default=300)
    parser.add_argument("--rate", type=int, default=100_000)
    parser.add_argument("--piece-ms", type=float, default=1)
    options = parser.parse_args()
    program, probe = build()
    paints = ("lazy", "now") if options.paint == "both" else (options.paint,)
    streams = (False, True) if options.stream == "both" else (options.stream == "on",)
    rows, status = [], 0
    for stream in streams:
        for paint in paints:
            result = measure(options, program, probe, paint, stream)
            if result is None:
                return 1
            samples, timeouts = result
            ordered = sorted(samples)
            figures = [percentile(ordered, p) for p in (50, 90, 99)] + [ordered[-1]]
            case = f"paint {paint}, {'stream %d B/s' % options.rate if stream else 'idle'}"
            print(f"latency: {case}: {len(samples)} trials, p50 {figures[0]:.1f} ms, "
                  f"p90 {figures[1]:.1f} ms, p99 {figures[2]:.1f} ms, max {figures[3]:.1f} ms"
                  + (f", {timeouts} TIMED OUT" if timeouts else ""), flush=True)
            rows.append((case, figures))
            if timeouts:
                status = 1
    print(f"\n{'case':<32} {'p50':>7} {'p90':>7} {'p99':>7} {'max':>7}  (ms)")
    for case, figures in rows:
        print(f"{case:<32} " + " ".join(f"{v:7.1f}" for v in figures))
    return status


if __name__ == "__main__":
    sys.exit(main())
