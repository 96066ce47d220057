#!/usr/bin/env python3
"""Virtual serial ports for Windows tests under Wine.

    wine-ports.py PROGRAM [ARGS...]

Runs PROGRAM (a Windows test started through scripts/wine-run) and serves it the far
ends of virtual serial ports. Wine maps a COM port to whatever the link comN in the
prefix's dosdevices folder names, so a port is a Linux pseudo-terminal pair whose
slave is linked as comN; the master stays here and the test drives it over a local
TCP connection (its port is in VELMORA_WINE_PORTS). One request per line, one answer
per line ("OK [data]" or "ERR why"); bytes travel as hex:

    RESET              every COM1..COM50 link points at a path that does not exist
    ADD n              a new pty pair linked as comN        -> OK /dev/pts/K
    WRITE n hex        to the device under test
    READ n count ms    up to count bytes, ending early after ms without a byte -> OK hex
    AVAIL n            what is waiting now                   -> OK hex
    HANGUP n           closes the master: the device under test sees a hang-up
    REMOVE n           the port goes (its link points nowhere again)
    PEER rfc2217       pySerial's RFC 2217 server over a loop-back line (what the
                       client writes comes back), for one connection -> OK tcp-port
    PEER echo          a plain TCP peer that sends back what it gets -> OK tcp-port
    PEER hangup        a plain TCP peer that closes after the first bytes it gets

The slave side is held open here as well, so the pty stays whole however often the
test opens and closes the port. Everything is undone when PROGRAM ends.
"""
import os
import select
import socket
import subprocess
import sys
import threading
import time
import tty

PORTS = range(1, 51)
LOOP_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                           "rfc2217_loop_server.py")


class Port:
    def __init__(self, n, dosdevices):
        self.n = n
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        link(dosdevices, n, self.path)

    def close(self):
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)
        self.master = self.slave = -1

    def hang_up(self):
        if self.master >= 0:
            os.close(self.master)
            self.master = -1

    def write(self, data, timeout=2.0):
        end = time.monotonic() + timeout
        while data:
            if self.master < 0:
                return False
            left = end - time.monotonic()
            if left <= 0:
                return False
            _, w, _ = select.select([], [self.master], [], left)
            if w:
                n = os.write(self.master, data)
                data = data[n:]
        return True

    def read(self, count, timeout):
        got = b""
        while len(got) < count and self.master >= 0:
            r, _, _ = select.select([self.master], [], [], timeout)
            if not r:
                break
            try:
                chunk = os.read(self.master, count - len(got))
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                break  # the slave side hung up
            if not chunk:
                break
            got += chunk
        return got

    def available(self):
        return self.read(1 << 20, 0)


def link(dosdevices, n, target):
    name = os.path.join(dosdevices, "com%d" % n)
    for old in (name, os.path.join(dosdevices, "COM%d" % n)):
        try:
            os.unlink(old)
        except FileNotFoundError:
            pass
    os.symlink(target, name)


class Server:
    def __init__(self, dosdevices, missing):
        self.dosdevices = dosdevices
        self.missing = missing
        self.ports = {}
        self.peers = []
        self.lock = threading.Lock()

    def reset(self):
        for port in self.ports.values():
            port.close()
        self.ports.clear()
        for n in PORTS:
            link(self.dosdevices, n, os.path.join(self.missing, "com%d" % n))

    def handle(self, words):
        command = words[0].upper()
        if command == "RESET":
            self.reset()
            return "OK"
        if command == "PEER":
            return "OK %d" % self.start_peer(words[1])
        n = int(words[1])
        if command == "ADD":
            if n in self.ports:
                self.ports.pop(n).close()
            self.ports[n] = Port(n, self.dosdevices)
            return "OK " + self.ports[n].path
        if command == "REMOVE":
            if n in self.ports:
                self.ports.pop(n).close()
            link(self.dosdevices, n, os.path.join(self.missing, "com%d" % n))
            return "OK"
        port = self.ports.get(n)
        if port is None:
            return "ERR no port %d" % n
        if command == "WRITE":
            return "OK" if port.write(bytes.fromhex(words[2] if len(words) > 2 else "")) else "ERR full"
        if command == "READ":
            return "OK " + port.read(int(words[2]), int(words[3]) / 1000.0).hex()
        if command == "AVAIL":
            return "OK " + port.available().hex()
        if command == "HANGUP":
            port.hang_up()
            return "OK"
        return "ERR unknown request"

    def start_peer(self, kind):
        if kind == "rfc2217":
            probe = socket.socket()
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
            probe.close()
            peer = subprocess.Popen(
                # The system's Python: pySerial is a Debian package (scripts/setup).
                ["/usr/bin/python3", "-u", LOOP_SERVER, str(port)], stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
            self.peers.append(peer)
            ready, _, _ = select.select([peer.stdout], [], [], 10)
            if not ready or peer.stdout.readline().strip() != "listening":
                raise RuntimeError("the RFC 2217 server did not start")
            # Its reports of the line changes are not needed: keep its pipe drained.
            threading.Thread(target=peer.stdout.read, daemon=True).start()
            return port
        if kind in ("echo", "hangup"):
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)

            def echo():
                with listener:
                    connection, _ = listener.accept()
                with connection:
                    while True:
                        data = connection.recv(65536)
                        if not data or kind == "hangup":
                            return
                        connection.sendall(data)

            threading.Thread(target=echo, daemon=True).start()
            return listener.getsockname()[1]
        raise RuntimeError("no peer of kind %s" % kind)

    def end_peers(self):
        for peer in self.peers:
            peer.kill()
            peer.wait()
        self.peers.clear()

    def serve(self, connection):
        with connection, connection.makefile("rwb", buffering=0) as stream:
            for line in stream:
                words = line.decode("ascii").split()
                if not words:
                    continue
                try:
                    with self.lock:
                        answer = self.handle(words)
                except Exception as e:  # the test reads the reason
                    answer = "ERR %s" % e
                stream.write((answer + "\n").encode("ascii"))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    prefix = os.environ.get("WINEPREFIX") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "../../../build-windows-x86_64/wineprefix")
    os.environ["WINEPREFIX"] = os.path.abspath(prefix)
    # The ports are ours only while one Wine server lives: each new server start has
    # Wine link the machine's own serial ports again (COM1 to /dev/ttyS0 here).
    subprocess.run(["/usr/lib/wine/wineserver", "-p"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    dosdevices = os.path.join(os.environ["WINEPREFIX"], "dosdevices")
    os.makedirs(dosdevices, exist_ok=True)
    missing = "/nonexistent/velmora-%d" % os.getpid()
    server = Server(dosdevices, missing)

    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    os.environ["VELMORA_WINE_PORTS"] = str(listener.getsockname()[1])

    def accept():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=server.serve, args=(connection,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    try:
        code = subprocess.call(sys.argv[1:])
    finally:
        listener.close()
        with server.lock:
            server.reset()
            server.end_peers()
    sys.exit(code)


if __name__ == "__main__":
    main()
