#!/usr/bin/env python3
"""The Windows program under Wine on an X server (run it under xvfb-run):

    gui_test.py VELMORA_EXE [--screenshot OUT.png]

Two pseudo-terminals are linked as COM3 and COM4 in the Wine prefix ($WINEPREFIX,
which scripts/test-windows makes). Checks, each with a bounded wait:
  1. Velmora.exe starts, lists the ports and opens the first one (COM3): bytes
     written at COM3's far end are drawn in the terminal (its first text row gets
     dark pixels it did not have), and keys typed into the window (xdotool) arrive
     at the far end.
  2. On the same start: the first window shows all 80 columns and a text cursor,
     which stay through a resize, and the next output goes on below the old lines;
     Alt alone and F10 take no keys; the wheel and Shift+PgUp page back, a key comes
     back to the bottom; a mouse selection copied with Ctrl+Shift+C comes back with
     Shift+Insert, and X's clipboard (xclip) pastes with the middle button, both as
     Windows-1252 bytes; a far end that hangs up is said in the terminal, typed
     keys raise no box, and the port opens again when the device is back; the
     menus disconnect and connect, and switch to VT100 for a full-screen program.
  3. Picking COM4 in the port list stores "4" in HKCU\\Software\\Velmora\\Properties
     (value Com, read back with `wine reg query`), gives the focus back to the
     terminal, and a COM number typed into the box acts on Enter only; a new start
     opens COM4.
  4. A start with no port at all shows no box, and a port linked later is opened.
  5. Plain Ctrl keys reach the far end as their bytes; Ctrl+Shift+F opens the find
     bar, its matches are marked, Enter and Shift+Enter step, Esc closes it;
     Ctrl+Shift+O disconnects and connects.
Before them: --version, --help and a refused --baud answer on the standard output
or error they are given (a file, a pipe), in a message box when there is none.
A screenshot of each step is kept in $VELMORA_GUI_SHOTS (default /tmp).
"""
import os
import select
import subprocess
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))
WINE_RUN = os.path.join(TOP, "scripts", "wine-run")
XWD2PNG = os.path.join(HERE, "xwd2png.py")
# In the window's pixels (its frame drawn by Wine): the port box on the tool bar
# below the caption and the menu bar, and the terminal's first text row.
BOX_Y = 55
TOP = 75


def fail(why):
    print("gui_test: FAILED: " + why, flush=True)
    sys.exit(1)


def wine(*args, check=True):
    # Output through a file, not a pipe: Wine's own background processes (started
    # by the first command) keep a pipe open long after the command has ended.
    with tempfile.TemporaryFile("w+") as out:
        done = subprocess.run([WINE_RUN, *args], stdout=out, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL, check=check, timeout=60)
        out.seek(0)
        done.stdout = out.read()
        return done


class FarEnd:
    def __init__(self, dosdevices, n):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        link = os.path.join(dosdevices, "com%d" % n)
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.ttyname(self.slave), link)

    def write(self, data):
        os.write(self.master, data)

    def read_until(self, wanted, seconds):
        got = b""
        end = time.monotonic() + seconds
        while wanted not in got and time.monotonic() < end:
            r, _, _ = select.select([self.master], [], [], 0.2)
            if r:
                got += os.read(self.master, 4096)
        return got


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def window_of(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = xdotool("search", "--name", "^Velmora$").split()
        if found:
            return found[0]
        time.sleep(0.3)
    fail("no Velmora window within %d s" % seconds)


def grab(window, path):
    """Saves the window's pixels as a PNG."""
    with tempfile.NamedTemporaryFile(suffix=".xwd") as dump:
        subprocess.run(["xwd", "-silent", "-id", window, "-out", dump.name], check=True)
        subprocess.run([sys.executable, XWD2PNG, dump.name, path], check=True)


def dark_pixels(png_path, top, bottom, left, right):
    """Pixels darker than mid-grey in a band of a PNG written by xwd2png."""
    import struct
    import zlib
    data = open(png_path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    idat = b""
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    count = 0
    for y in range(top, min(bottom, height)):
        row = raw[y * stride + 1:(y + 1) * stride]
        for x in range(left, min(right, width)):
            r, g, b = row[x * 3:x * 3 + 3]
            count += (r + g + b) < 3 * 100
    return count


def start(exe):
    # Wine's word on a crash goes with the screenshots.
    log = open(os.path.join(os.environ.get("VELMORA_GUI_SHOTS", "/tmp"), "velmora-gui-wine.log"),
               "a")
    return subprocess.Popen([WINE_RUN, exe], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                            env=dict(os.environ, WINEDEBUG="err+seh"))


def stop(process, window):
    xdotool("windowclose", window)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def shot(window, name):
    path = os.path.join(os.environ.get("VELMORA_GUI_SHOTS", "/tmp"), "velmora-gui-%s.png" % name)
    grab(window, path)
    return path


def png_size(path):
    import struct
    return struct.unpack(">II", open(path, "rb").read()[16:24])


def other_windows(window):
    """Visible top-level windows besides the main one (message boxes)."""
    found = xdotool("search", "--onlyvisible", "--name", ".").split()
    return [w for w in found if w != window]


def settle(seconds=1.2):
    time.sleep(seconds)  # received bytes are drawn within a few 100 ms ticks


def cursor_seen(window, band):
    """The text cursor blinks: its underline shows in one of a few looks."""
    for i in range(5):
        if dark_pixels(shot(window, "cursor"), *band) > 0:
            return True
        time.sleep(0.25)
    return False


def colour_pixels(png_path, top, bottom, left, right, wanted):
    """Pixels of a band of a PNG written by xwd2png for which wanted(r, g, b) holds."""
    import struct
    import zlib
    data = open(png_path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    idat = b""
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    count = 0
    for y in range(top, min(bottom, height)):
        row = raw[y * stride + 1:(y + 1) * stride]
        for x in range(left, min(right, width)):
            count += bool(wanted(*row[x * 3:x * 3 + 3]))
    return count


def marked(r, g, b):
    """The find marks: black on yellow, the current match on orange."""
    return r > 200 and g > 120 and b < 90


def check_keys_and_find(window, com3, width, height):
    """Plain Ctrl keys reach the far end byte for byte; Ctrl+Shift+F opens the find
    bar, whose matches are marked and stepped through with Enter and Shift+Enter;
    Esc closes it and the keys go to the terminal again."""
    xdotool("windowactivate", window)
    xdotool("windowfocus", window)
    keys = ["ctrl+%s" % chr(c) for c in range(ord("a"), ord("z") + 1)]
    keys += ["ctrl+bracketleft", "ctrl+backslash", "ctrl+bracketright"]
    # The TTY sends the byte of Backspace (Ctrl+H) as Backspace does, DEL.
    wanted = bytes(range(1, 8)) + b"\x7f" + bytes(range(9, 27)) + b"\x1b\x1c\x1d"
    for key in keys:
        xdotool("key", key)
    xdotool("type", "end")
    got = com3.read_until(wanted + b"end", 10)
    if not got.endswith(wanted + b"end"):
        fail("plain Ctrl keys did not reach the far end as their bytes: %r" % got)
    print("gui_test: Ctrl+A..Z, Ctrl+[, Ctrl+\\ and Ctrl+] reach the far end", flush=True)

    com3.write(b"".join(b"boot step %d ok\r\n" % i for i in range(30)) +
               b"ERROR: eth0 link down\r\nerror: retrying\r\nlast ERROR here\r\n")
    settle(1.5)
    area = (TOP, height - 40, 4, width - 30)
    before = colour_pixels(shot(window, "find-before"), *area, marked)
    xdotool("key", "ctrl+shift+f")
    time.sleep(0.6)
    xdotool("type", "--delay", "40", "error")
    time.sleep(0.8)
    path = shot(window, "find-bar")
    found = colour_pixels(path, *area, marked)
    if found < before + 200:
        fail("the find bar marked no matches (%d marked pixels, %d before; %s)"
             % (found, before, path))
    orange = lambda r, g, b: r > 200 and 120 < g < 200 and b < 90
    current = (TOP, height - 40, 4, width - 30)
    last = colour_pixels(path, *current, orange)
    xdotool("key", "shift+Return")
    time.sleep(0.5)
    stepped = shot(window, "find-previous")
    if colour_pixels(stepped, *current, orange) == 0 or last == 0:
        fail("no current match shown (%s, %s)" % (path, stepped))
    xdotool("key", "Return")
    time.sleep(0.3)
    xdotool("key", "Escape")
    time.sleep(0.6)
    closed = shot(window, "find-closed")
    if colour_pixels(closed, *area, marked) > before + 20:
        fail("closing the find bar left its marks (%s)" % closed)
    xdotool("type", "--delay", "40", "typed")
    got = com3.read_until(b"typed", 10)
    if b"typed" not in got or b"error" in got:
        fail("after the find bar the keys did not go to the terminal alone: %r" % got)
    print("gui_test: Ctrl+Shift+F finds, Enter and Shift+Enter step, Esc closes", flush=True)

    # Ctrl+Shift+O disconnects and connects again: no byte of its own reaches the line.
    xdotool("key", "ctrl+shift+o")
    time.sleep(0.8)
    xdotool("type", "--delay", "40", "nothing")
    if b"nothing" in com3.read_until(b"nothing", 1.5):
        fail("Ctrl+Shift+O left the port open")
    xdotool("key", "ctrl+shift+o")
    time.sleep(1.5)
    xdotool("type", "--delay", "40", "open")
    got = com3.read_until(b"open", 10)
    if not got.endswith(b"open"):
        fail("Ctrl+Shift+O did not open the port again, or sent bytes: %r" % got)
    print("gui_test: Ctrl+Shift+O disconnects and connects", flush=True)


def check_new_output_marker(window, com3):
    """Scrolled back with the view kept, new output shows a marker at the terminal's
    bottom right and leaves the rows in view; End returns to the bottom, unsent."""
    com3.write(b"".join(b"kept line %d\r\n" % i for i in range(60)))
    settle(2)
    width, height = png_size(shot(window, "marker-bottom"))
    corner = (height - 75, height - 30, width - 230, width - 25)
    top_rows = (TOP, TOP + 105, 10, 400)
    xdotool("mousemove", "--window", window, "200", "200")
    xdotool("click", "--repeat", "5", "4")
    settle(0.6)
    held = shot(window, "marker-held")
    com3.write(b"".join(b"new line %d\r\n" % i for i in range(5)))
    settle(1.5)
    path = shot(window, "marker")
    if abs(dark_pixels(path, *top_rows) - dark_pixels(held, *top_rows)) > 20:
        fail("new output moved the kept view (%s)" % path)
    # The marker is a button of the system's face colour, over the terminal's colours.
    face = lambda r, g, b: r + g + b > 600
    if colour_pixels(path, *corner, face) < colour_pixels(held, *corner, face) + 500:
        fail("no new-output marker at the bottom right (%s)" % path)
    xdotool("key", "End")
    settle(0.8)
    back = shot(window, "marker-gone")
    if colour_pixels(back, *corner, face) > colour_pixels(held, *corner, face) + 50:
        fail("End left the marker (%s)" % back)
    if com3.read_until(b"\x1b", 1):
        fail("End while scrolled back went to the device")
    print("gui_test: new output below a kept view is marked; End returns", flush=True)


def check_command_line(exe):
    """--version, --help, --list answer on the standard output they are given (a
    file, a pipe) or, without one, in a message box; no main window either way."""
    out = os.path.join(os.environ.get("VELMORA_GUI_SHOTS", "/tmp"), "velmora-version.txt")
    with open(out, "w") as f:
        subprocess.run([WINE_RUN, exe, "--version"], stdin=subprocess.DEVNULL, stdout=f,
                       stderr=subprocess.DEVNULL, timeout=60)
    version = open(out).read()
    if not version.startswith("velmora 1."):
        fail("--version > file wrote %r" % version)
    piped = subprocess.run(["sh", "-c", '"$0" "$1" --help | cat', WINE_RUN, exe],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60).stdout
    if b"--baud" not in piped or b"--list" not in piped:
        fail("--help through a pipe gave %r" % piped[:200])
    bad = subprocess.run([WINE_RUN, exe, "--baud", "10"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    if bad.returncode != 2 or b"10" not in bad.stderr:
        fail("--baud 10 gave status %d and %r" % (bad.returncode, bad.stderr[:200]))
    # No standard output at all: the text comes in a box titled with the program's name.
    process = subprocess.Popen([WINE_RUN, exe, "--version"], stdin=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=lambda: os.close(1))
    box = window_of(60)
    path = shot(box, "version-box")
    xdotool("windowactivate", box)
    xdotool("key", "Return")
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("the --version box did not end the program (%s)" % path)
    print("gui_test: --version to a file, --help to a pipe, --version in a box without one",
          flush=True)


def check_in_use(window, com3, dosdevices):
    """Checks on the running program, COM3 open, the cursor at the start of a row."""
    base = shot(window, "columns-before")
    width, height = png_size(base)
    # The whole screen: a mark in column 80 is drawn at the right edge.
    right = (TOP, height - 30, width - 40, width - 18)
    com3.write(b" " * 79 + b"#\r\n")
    settle()
    path = shot(window, "columns")
    if dark_pixels(path, *right) <= dark_pixels(base, *right):
        fail("column 80 is not shown in the first window (%s)" % path)
    print("gui_test: 80 columns in the first window", flush=True)

    # Wider, then narrower than 80 columns: the rows already there stay, the next
    # output goes on below them.
    first_row = (TOP, TOP + 15, 10, 400)
    before = dark_pixels(shot(window, "resize-before"), *first_row)
    xdotool("windowsize", window, str(width + 200), str(height))
    settle(0.8)
    xdotool("windowsize", window, str(width - 150), str(height))
    settle(0.8)
    com3.write(b"after the resize\r\n")
    settle()
    path = shot(window, "resize")
    if abs(dark_pixels(path, *first_row) - before) > 20:
        fail("output after a resize was written over the first row (%s)" % path)
    xdotool("windowsize", window, str(width), str(height))
    settle(0.8)
    print("gui_test: a resize keeps the screen and the cursor's place", flush=True)

    # Alt alone and F10 leave the keys that follow to the terminal.
    xdotool("windowactivate", window)
    xdotool("key", "alt")
    xdotool("type", "--delay", "40", "one")
    xdotool("key", "F10")
    xdotool("type", "--delay", "40", "two")
    got = com3.read_until(b"two", 10)
    if b"one" not in got or b"two" not in got:
        fail("keys after Alt or F10 did not reach the far end: %r" % got)
    print("gui_test: Alt and F10 take no keys", flush=True)

    # Scrollback: the wheel and Shift+PgUp move the view, a key brings it back.
    com3.write(b"".join(b"scrolled line %d\r\n" % i for i in range(60)))
    settle(2.5)
    top_rows = (TOP, TOP + 105, 10, 400)
    bottom = dark_pixels(shot(window, "scroll-bottom"), *top_rows)
    xdotool("mousemove", "--window", window, "200", "200")
    xdotool("click", "--repeat", "5", "4")
    settle(0.6)
    wheeled = dark_pixels(shot(window, "scroll-wheel"), *top_rows)
    xdotool("key", "shift+Prior")
    settle(0.6)
    paged = dark_pixels(shot(window, "scroll-page"), *top_rows)
    xdotool("type", "x")
    settle(0.6)
    back = dark_pixels(shot(window, "scroll-back"), *top_rows)
    if wheeled == bottom or paged == wheeled or abs(back - bottom) > 20:
        fail("scrollback views: bottom %d, wheel %d, page %d, back %d"
             % (bottom, wheeled, paged, back))
    com3.read_until(b"x", 2)
    print("gui_test: wheel and Shift+PgUp through the scrollback, back on a key", flush=True)

    # A mouse selection over the screen, copied with Ctrl+Shift+C, is Unicode text on
    # X's clipboard; Shift+Insert sends it back; X's text pastes with the middle button.
    com3.write(b"caf\xe9 cr\xe8me\r\n")
    settle()
    xdotool("mousemove", "--window", window, "10", str(TOP + 5))
    xdotool("mousedown", "1")
    xdotool("mousemove", "--window", window, str(width - 30), str(height - 35))
    xdotool("mouseup", "1")
    xdotool("key", "ctrl+shift+c")
    settle(0.6)
    shot(window, "selection")
    copied = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                            timeout=10).stdout.decode("utf-8", "replace")
    if "caf\u00e9 cr\u00e8me" not in copied:
        fail("the copied selection is not on the clipboard as Unicode: %r" % copied[-200:])
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input="na\u00efve \u2603".encode(),
                   timeout=10)
    settle(0.5)
    xdotool("mousemove", "--window", window, "200", "200")
    xdotool("click", "2")
    got = com3.read_until(b"na\xefve ?", 10)
    if b"na\xefve ?" not in got:
        fail("the middle button did not paste the clipboard as Windows-1252: %r" % got)
    xdotool("key", "shift+Insert")
    got = com3.read_until(b"na\xefve ?", 10)
    if b"na\xefve ?" not in got:
        fail("Shift+Insert did not paste: %r" % got)
    print("gui_test: copy and paste through the Unicode clipboard", flush=True)

    # The menus, through their letters: Port > Disconnect stops the keys, Connect
    # brings them back; View > VT100 makes the terminal a VT100 for a full-screen
    # program (it clears the screen and places text where it is told).
    xdotool("key", "alt+p")
    time.sleep(0.4)
    shot(window, "menu-port")
    xdotool("key", "c")
    time.sleep(0.8)
    xdotool("type", "--delay", "40", "nothing")
    if b"nothing" in com3.read_until(b"nothing", 1.5):
        fail("Port > Disconnect left the port open")
    xdotool("key", "alt+p")
    time.sleep(0.4)
    xdotool("key", "c")
    time.sleep(1.5)
    xdotool("type", "--delay", "40", "connected")
    if b"connected" not in com3.read_until(b"connected", 10):
        fail("Port > Connect did not open the port again")
    xdotool("key", "alt+v")
    time.sleep(0.4)
    shot(window, "menu-view")
    xdotool("key", "v")
    time.sleep(0.8)
    # The VT100 draws light on dark: "MIDDLE" at row 3, column 10, and nothing else in
    # the top rows (a TTY would print the sequences as text at the bottom).
    com3.write(b"\x1b[2J\x1b[3;10HMIDDLE")
    settle()
    path = shot(window, "vt100-cleared")
    word = (TOP + 30, TOP + 45, 70, 140)
    rest = (TOP, TOP + 105, 200, 400)
    word_area = 15 * 70
    rest_area = 105 * 200
    lit = word_area - dark_pixels(path, *word)
    stray = rest_area - dark_pixels(path, *rest)
    if lit < 30 or stray > 0:
        fail("View > VT100 did not take the escape sequences: %d lit in the word, %d elsewhere"
             " (%s)" % (lit, stray, path))
    # A full-screen program's look, for the documentation.
    screen = [b"\x1b[2J\x1b[H\x1b[7m  velmora-top   load 0.42 0.37 0.30   tasks 87   up 3 days"
              + b" " * 22 + b"\x1b[0m"]
    for row, (pid, cpu, name) in enumerate([(1, 2.0, "init"), (412, 11.5, "sensord"),
                                            (977, 4.1, "logger"), (1203, 0.3, "sshd"),
                                            (1544, 27.9, "modem-bridge")], start=3):
        screen.append(b"\x1b[%d;1H%6d  \x1b[1m%5.1f%%\x1b[0m  %s" % (row, pid, cpu,
                                                                   name.encode()))
    screen.append(b"\x1b[24;1H\x1b[7m F1 Help  F5 Tree  F10 Quit " + b" " * 53 + b"\x1b[0m")
    screen.append(b"\x1b[3;1H")
    com3.write(b"".join(screen))
    settle(1.5)
    shot(window, "vt100")
    print("gui_test: Port > Disconnect and Connect, View > VT100 for a full-screen program",
          flush=True)

    # The far end hangs up: the terminal says so, keys raise no box; the device
    # comes back and is opened again.
    os.close(com3.master)
    os.close(com3.slave)
    settle(2)
    xdotool("type", "--delay", "60", "lost")
    settle(1)
    path = shot(window, "hangup")
    boxes = other_windows(window)
    if boxes:
        fail("keys after a hang-up raised %d windows (%s)" % (len(boxes), path))
    again = FarEnd(dosdevices, 3)
    end = time.monotonic() + 10
    got = b""
    while b"back" not in got and time.monotonic() < end:
        xdotool("type", "back")
        got += again.read_until(b"back", 1.5)
    if b"back" not in got:
        fail("the port was not opened again when its device came back")
    shot(window, "reconnected")
    print("gui_test: a hang-up is said, and the port reopens when the device is back",
          flush=True)
    return again


def main():
    exe = sys.argv[1]
    screenshot = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
    prefix = os.environ["WINEPREFIX"]
    # A Wine server left from before would keep its desktop on another display.
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], capture_output=True)
    subprocess.run(["/usr/lib/wine/wineserver", "-w"], capture_output=True)
    # One server for the whole test: each new server start has Wine link the
    # machine's own serial ports again (COM1 to /dev/ttyS0 here).
    subprocess.run(["/usr/lib/wine/wineserver", "-p"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    dosdevices = os.path.join(prefix, "dosdevices")
    # Wine draws the window frame itself (there is no window manager), and the
    # terminal's "Courier New" is Liberation Mono, its metric twin.
    wine("reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f")
    wine("reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", "Courier New", "/d",
         "Liberation Mono", "/f")
    # The CJK and symbol faces the terminal falls back to, as this machine has them.
    for face, font in (("MS Gothic", "WenQuanYi Micro Hei"), ("Segoe UI Symbol", "DejaVu Sans")):
        wine("reg", "add", "HKCU\\Software\\Wine\\Fonts\\Replacements", "/v", face, "/d",
             font, "/f")
    wine("reg", "delete", "HKCU\\Software\\Velmora", "/f", check=False)
    # Only our two ports exist (Wine links the machine's own at its start: gone now).
    for n in range(1, 51):
        link = os.path.join(dosdevices, "com%d" % n)
        if os.path.lexists(link):
            os.unlink(link)
    com3 = FarEnd(dosdevices, 3)
    com4 = FarEnd(dosdevices, 4)

    check_command_line(exe)

    # 1. First start: COM3, the first port, is opened at 9600 8N1.
    process = start(exe)
    window = window_of(60)
    time.sleep(2)  # the open sequence runs after the window appears
    xdotool("windowactivate", window)
    if not cursor_seen(window, (TOP, TOP + 17, 4, 14)):
        fail("no text cursor after start")
    print("gui_test: a text cursor after start", flush=True)
    before = "/tmp/velmora-gui-before.png"
    grab(window, before)
    com3.write(b"Hello from the far end\r\nVelmora.exe under Wine, COM3 at 9600 8N1\r\n")
    time.sleep(1.5)  # received bytes are drawn within a few 100 ms ticks
    after = screenshot or "/tmp/velmora-gui-after.png"
    grab(window, after)
    # The terminal's first row: below the caption, the tool bar and the border.
    band = (TOP, TOP + 50, 10, 400)
    if dark_pixels(after, *band) <= dark_pixels(before, *band) + 50:
        fail("the bytes from COM3 were not drawn in the window")
    xdotool("windowactivate", window)
    xdotool("windowfocus", window)
    xdotool("type", "--delay", "40", "echo hi")
    xdotool("key", "Return")
    got = com3.read_until(b"echo hi\r", 10)
    if b"echo hi\r" not in got:
        fail("typed keys did not arrive at COM3's far end: %r" % got)
    print("gui_test: bytes shown, keys sent on COM3", flush=True)
    width, height = png_size(after)
    check_keys_and_find(window, com3, width, height)
    com3 = check_in_use(window, com3, dosdevices)

    # 3. Pick COM4 from the list: the choice is stored, the terminal has the focus.
    xdotool("mousemove", "--window", window, "138", str(BOX_Y))  # the box's arrow
    xdotool("click", "1")
    time.sleep(0.5)
    shot(window, "list")
    xdotool("key", "Down", "Return")
    time.sleep(1.5)
    value = wine("reg", "query", "HKCU\\Software\\Velmora\\Properties", "/v", "Com", check=False).stdout
    if "REG_SZ" not in value or "4" not in value.split("REG_SZ")[-1]:
        fail("the chosen port was not stored: %r" % value)
    xdotool("type", "--delay", "40", "picked")
    got = com4.read_until(b"picked", 10)
    if b"picked" not in got:
        fail("after a pick the keys did not go to the terminal and COM4: %r" % got)
    print("gui_test: a picked port is stored and the terminal has the focus", flush=True)
    # A number typed into the box: nothing happens per keystroke, Enter switches.
    xdotool("mousemove", "--window", window, "60", str(BOX_Y))
    xdotool("click", "1")
    time.sleep(0.3)
    xdotool("key", "End", "shift+Home")
    xdotool("type", "--delay", "80", "COM3")
    time.sleep(0.8)
    boxes = other_windows(window)
    path = shot(window, "typed")
    if boxes:
        fail("typing a COM number raised %d windows (%s)" % (len(boxes), path))
    xdotool("key", "Return")
    time.sleep(1.5)
    xdotool("type", "--delay", "40", "typed")
    got = com3.read_until(b"typed", 10)
    if b"typed" not in got:
        fail("COM3 typed into the box and Enter did not open COM3: %r" % got)
    print("gui_test: a typed COM number acts on Enter, no box per keystroke", flush=True)
    stop(process, window)

    # A new start opens the remembered port; this time the view is kept while output
    # arrives (the context menu's choice, stored). Its send bar is stored in hex with a
    # CRC-16/MODBUS, low byte first, and hidden: Ctrl+Shift+L shows it and puts the
    # keyboard in its line, and a typed line goes out on Enter as one frame.
    bar = "HKCU\\Software\\Velmora\\SendBar\\COM3"
    for name, value in (("Visible", 0), ("Mode", 1), ("Checksum", 4), ("Order", 1),
                        ("LineEnd", 0)):
        wine("reg", "add", bar, "/v", name, "/t", "REG_DWORD", "/d", str(value), "/f")
    wine("reg", "add", "HKCU\\Software\\Velmora\\View", "/v", "KeepScrolledView", "/t",
         "REG_DWORD", "/d", "1", "/f")
    process = start(exe)
    window = window_of(60)
    time.sleep(2)
    xdotool("windowactivate", window)
    xdotool("windowfocus", window)
    xdotool("type", "--delay", "40", "again")
    got = com3.read_until(b"again", 10)
    if b"again" not in got:
        stop(process, window)
        fail("the remembered COM3 was not opened at the next start: %r" % got)
    print("gui_test: the port remembered in the registry and opened again", flush=True)
    check_new_output_marker(window, com3)
    xdotool("key", "ctrl+shift+l")
    time.sleep(0.8)
    xdotool("type", "--delay", "40", "01 03 00 00 00 01")
    xdotool("key", "Return")
    frame = b"\x01\x03\x00\x00\x00\x01\x84\x0a"
    got = com3.read_until(frame, 10)
    path = shot(window, "send-bar")
    stop(process, window)
    if frame not in got:
        fail("the send bar's hex line with its CRC did not arrive whole: %r (%s)" % (got, path))
    if b"01 03" in got or b"\x1b" in got:
        fail("the keys typed into the send bar also went to the terminal: %r" % got)
    print("gui_test: a hex line with a CRC from the send bar arrived whole", flush=True)

    # 4. No port at all: no box; a port that appears is opened.
    for n in (3, 4):
        os.unlink(os.path.join(dosdevices, "com%d" % n))
    wine("reg", "delete", "HKCU\\Software\\Velmora", "/f", check=False)
    process = start(exe)
    window = window_of(60)
    time.sleep(2.5)
    path = shot(window, "no-port")
    boxes = other_windows(window)
    if boxes:
        stop(process, window)
        fail("a start with no port raised %d windows (%s)" % (len(boxes), path))
    com6 = FarEnd(dosdevices, 6)
    xdotool("windowactivate", window)
    end = time.monotonic() + 10
    got = b""
    while b"late" not in got and time.monotonic() < end:
        xdotool("type", "late")
        got += com6.read_until(b"late", 1.5)
    shot(window, "port-appeared")
    stop(process, window)
    os.unlink(os.path.join(dosdevices, "com6"))
    if b"late" not in got:
        fail("a port linked after the start was not opened")
    print("gui_test: no port at start is no error; a port that appears is opened", flush=True)
    print("gui_test: passed", flush=True)


if __name__ == "__main__":
    main()
