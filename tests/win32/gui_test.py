#!/usr/bin/env python3
"""The Windows program under Wine on an X server (run it under xvfb-run):

    gui_test.py VELMORA_EXE [--screenshot OUT.png]

Two pseudo-terminals are linked as COM3 and COM4 in the Wine prefix ($WINEPREFIX,
which scripts/test-windows makes). Checks, each with a bounded wait:
  1. Velmora.exe starts, lists the ports and opens the first one (COM3): bytes
     written at COM3's far end are drawn in the terminal (its first text row gets
     dark pixels it did not have), and keys typed into the window (xdotool) arrive
     at the far end.
  2. Picking COM4 in the port list stores "4" in HKCU\\Software\\Velmora\\Properties
     (value Com, read back with `wine reg query`), and a new start opens COM4.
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
    return subprocess.Popen([WINE_RUN, exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def stop(process, window):
    xdotool("windowclose", window)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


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
    wine("reg", "delete", "HKCU\\Software\\Velmora", "/f", check=False)
    # Only our two ports exist (Wine links the machine's own at its start: gone now).
    for n in range(1, 51):
        link = os.path.join(dosdevices, "com%d" % n)
        if os.path.lexists(link):
            os.unlink(link)
    com3 = FarEnd(dosdevices, 3)
    com4 = FarEnd(dosdevices, 4)

    # 1. First start: COM3, the first port, is opened at 9600 8N1.
    process = start(exe)
    window = window_of(60)
    time.sleep(2)  # the open sequence runs after the window appears
    before = "/tmp/velmora-gui-before.png"
    grab(window, before)
    com3.write(b"Hello from the far end\r\nVelmora.exe under Wine, COM3 at 9600 8N1\r\n")
    time.sleep(1.5)  # received bytes are drawn within a few 100 ms ticks
    after = screenshot or "/tmp/velmora-gui-after.png"
    grab(window, after)
    # The terminal's first row: below the caption, the tool bar and the border.
    band = (60, 110, 10, 400)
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

    # 2. Pick COM4 from the list: the choice is stored and used at the next start.
    xdotool("mousemove", "--window", window, "60", "35")
    xdotool("click", "1")
    time.sleep(0.5)
    xdotool("key", "Escape")
    xdotool("key", "Down")
    time.sleep(1.5)
    value = wine("reg", "query", "HKCU\\Software\\Velmora\\Properties", "/v", "Com", check=False).stdout
    if "REG_SZ" not in value or "4" not in value.split("REG_SZ")[-1]:
        fail("the chosen port was not stored: %r" % value)
    stop(process, window)
    process = start(exe)
    window = window_of(60)
    time.sleep(2)
    xdotool("windowactivate", window)
    xdotool("windowfocus", window)
    xdotool("type", "--delay", "40", "again")
    got = com4.read_until(b"again", 10)
    stop(process, window)
    if b"again" not in got:
        fail("the remembered COM4 was not opened at the next start: %r" % got)
    print("gui_test: COM4 remembered in the registry and opened again", flush=True)
    print("gui_test: passed", flush=True)


if __name__ == "__main__":
    main()
