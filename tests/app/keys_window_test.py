#!/usr/bin/env python3
"""The keys of a PC keyboard typed into the real Linux window and read at the far end.

    keys_window_test.py VELMORA

Velmora runs on a private X server (Xvfb) with COM1 linked to one side of a
pseudo-terminal. xdotool types each key of the table below into the window (the X
server's own key events, as a keyboard makes them) and the test reads what arrives at
the other side: with the VT100 emulator in its normal mode, with application cursor
keys (ESC [ ? 1 h sent by the far end), with the application keypad (ESC =), and with
the TTY emulator. Exits 1 on the first start that fails, after listing every key that
sent the wrong bytes.
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import tty

ESC = "\033"
# xdotool key name, then the bytes in VT100 normal, application cursor, application
# keypad, and TTY modes (None: as the normal mode).
KEYS = [
    ("Up", ESC + "[A", ESC + "OA", None, None),
    ("Down", ESC + "[B", ESC + "OB", None, None),
    ("Right", ESC + "[C", ESC + "OC", None, None),
    ("Left", ESC + "[D", ESC + "OD", None, None),
    ("ctrl+Left", ESC + "[1;5D", ESC + "[1;5D", None, None),
    ("shift+Up", ESC + "[1;2A", ESC + "[1;2A", None, None),
    ("alt+Right", ESC + "[1;3C", ESC + "[1;3C", None, None),
    ("ctrl+shift+Down", ESC + "[1;6B", ESC + "[1;6B", None, None),
    ("Home", ESC + "[H", ESC + "OH", None, None),
    ("End", ESC + "[F", ESC + "OF", None, None),
    ("Insert", ESC + "[2~", None, None, None),
    ("Delete", ESC + "[3~", None, None, None),
    ("Prior", ESC + "[5~", None, None, None),
    ("Next", ESC + "[6~", None, None, None),
    ("F1", ESC + "OP", None, None, None),
    ("F2", ESC + "OQ", None, None, None),
    ("F3", ESC + "OR", None, None, None),
    ("F4", ESC + "OS", None, None, None),
    ("F5", ESC + "[15~", None, None, None),
    ("F6", ESC + "[17~", None, None, None),
    ("F7", ESC + "[18~", None, None, None),
    ("F8", ESC + "[19~", None, None, None),
    ("F9", ESC + "[20~", None, None, None),
    ("F10", ESC + "[21~", None, None, None),
    ("F11", ESC + "[23~", None, None, None),
    ("F12", ESC + "[24~", None, None, None),
    ("ctrl+F5", ESC + "[15;5~", None, None, None),
    ("KP_Add", "+", None, ESC + "Ok", None),
    ("alt+a", ESC + "a", None, None, None),
    ("alt+shift+b", ESC + "B", None, None, None),
    ("ctrl+space", "\0", None, None, None),
    ("ctrl+2", "\0", None, None, None),
    ("ctrl+3", "\033", None, None, None),
    ("ctrl+4", "\x1c", None, None, None),
    ("ctrl+5", "\x1d", None, None, None),
    ("ctrl+6", "\x1e", None, None, None),
    ("ctrl+7", "\x1f", None, None, None),
    ("ctrl+8", "\x7f", None, None, None),
    ("a", "a", None, None, None),
]
MODES = [  # name, command-line emulation, what the far end sends first, table column
    ("VT100 normal", "--vt100", "", 1),
    ("VT100 application cursor keys", "--vt100", ESC + "[?1h", 2),
    ("VT100 application keypad", "--vt100", ESC + "=", 3),
    ("TTY", "--tty", "", 4),
]


def expected(row, column):
    value = row[column]
    return (row[1] if value is None else value).encode("latin-1")


def start_x():
    """A private X server; returns (process, display)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 1)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        sys.exit("keys_window_test: Xvfb did not start")
    return server, ":" + number.decode().strip()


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


def read_for(master, wanted, timeout):
    """Reads from master until wanted bytes came or timeout passed."""
    got = b""
    deadline = time.monotonic() + timeout
    while len(got) < wanted and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            got += os.read(master, 4096)
    return got


def drain(master):
    read_for(master, 1 << 20, 0.2)


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                          timeout=30)


def run_mode(program, display, mode):
    name, emulation, setup, column = mode
    scratch = tempfile.mkdtemp()
    shown = None
    try:
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        dosdevices = os.path.join(scratch, "config", "Velmora", "dosdevices")
        os.makedirs(dosdevices)
        master, slave = pty.openpty()
        tty.setraw(slave)
        tty.setraw(master)
        port = os.ttyname(slave)
        os.symlink(port, os.path.join(dosdevices, "com1"))
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=os.path.join(scratch, "config"), XDG_RUNTIME_DIR=runtime,
                   HOME=scratch)
        shown = subprocess.Popen([program, "COM1", emulation], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not holds_open(shown.pid, port):
            if time.monotonic() > deadline or shown.poll() is not None:
                return [f"{name}: the window did not open COM1"]
            time.sleep(0.1)
        window = ""
        while not window and time.monotonic() < deadline:
            found = xdotool(env, "search", "--onlyvisible", "--pid", str(shown.pid))
            window = found.stdout.split()[-1] if found.stdout.split() else ""
            time.sleep(0.2)
        if not window:
            return [f"{name}: no window found"]
        time.sleep(1)  # the window lays itself out and takes the focus
        xdotool(env, "windowfocus", "--sync", window)
        # A click in the terminal gives the focus to it rather than the port list.
        geometry = xdotool(env, "getwindowgeometry", "--shell", window).stdout
        size = dict(line.split("=") for line in geometry.split() if "=" in line)
        xdotool(env, "mousemove", "--window", window, str(int(size.get("WIDTH", 600)) // 2),
                str(int(size.get("HEIGHT", 400)) // 2), "click", "1")
        if setup:
            os.write(master, setup.encode())
            time.sleep(0.5)  # shown at the next paint: the lazy display's tick
        drain(master)
        wrong = []
        for row in KEYS:
            want = expected(row, column)
            xdotool(env, "key", row[0])
            got = read_for(master, len(want), 2)
            got += read_for(master, 1, 0.05)  # nothing more must come
            if got != want:
                wrong.append(f"{name}: {row[0]} sent {got!r}, expected {want!r}")
        return wrong
    finally:
        if shown is not None:
            shown.terminate()
            try:
                shown.wait(timeout=10)
            except subprocess.TimeoutExpired:
                shown.kill()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"keys_window_test: {tool} is missing (scripts/setup installs it)")
    server, display = start_x()
    try:
        wrong = []
        for mode in MODES:
            wrong += run_mode(sys.argv[1], display, mode)
    finally:
        server.terminate()
        server.wait(timeout=10)
    for line in wrong:
        print(line)
    print(f"keys_window_test: {len(KEYS)} keys in {len(MODES)} modes, "
          f"{'all right' if not wrong else str(len(wrong)) + ' wrong'}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
