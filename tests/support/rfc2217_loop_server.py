#!/usr/bin/python3
"""pySerial's RFC 2217 port manager over its loop-back port, for the tests.

Usage: rfc2217_loop_server.py PORT

Listens on 127.0.0.1:PORT and serves one connection. What the client writes comes
back; CTS follows RTS and DSR follows DTR. Every change the client makes to the
port is printed on stdout as one line: "break 1", "dtr 0", "rts 1", "purge-in",
"purge-out", "line 19200 7 E 2".
"""
import select
import socket
import sys
import time

import serial
import serial.rfc2217


def say(text):
    print(text, flush=True)


def main():
    port = int(sys.argv[1])
    loop = serial.serial_for_url("loop://", timeout=0, do_not_open=True)
    loop.open()

    # Instance attributes win over the class's: each change is recorded, then done.
    def recorded(name, text):
        original = getattr(loop, name)

        def wrapper(*args):
            say(text())
            return original(*args)

        setattr(loop, name, wrapper)

    recorded("_update_break_state", lambda: "break %d" % loop._break_state)
    recorded("_update_dtr_state", lambda: "dtr %d" % loop._dtr_state)
    recorded("_update_rts_state", lambda: "rts %d" % loop._rts_state)
    recorded("reset_input_buffer", lambda: "purge-in")
    recorded("reset_output_buffer", lambda: "purge-out")
    recorded("_reconfigure_port", lambda: "line %d %d %s %s" % (
        loop._baudrate, loop._bytesize, loop._parity, loop._stopbits))

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    say("listening")
    connection, _ = listener.accept()
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    class Writer:
        def write(self, data):
            connection.sendall(data)

    manager = serial.rfc2217.PortManager(loop, Writer())
    while True:
        ready, _, _ = select.select([connection], [], [], 0.02)
        if ready:
            data = connection.recv(65536)
            if not data:
                break
            loop.write(b"".join(manager.filter(data)))
        waiting = loop.in_waiting
        if waiting:
            connection.sendall(b"".join(manager.escape(loop.read(waiting))))
        manager.check_modem_lines()
    say("closed")


if __name__ == "__main__":
    main()
