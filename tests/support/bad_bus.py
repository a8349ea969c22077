#!/usr/bin/env python3
"""A session bus that is no bus: bad_bus.py PATH KIND listens at the socket
PATH and takes every connection, then says nothing (KIND silent) or answers
with bytes that are no part of the protocol (KIND garbage). It holds the
connections until it is killed."""
import socket
import sys

GARBAGE = b"\x00\xff\x13GARBAGE\r\nREJECTED\x00\r\n" * 8


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("silent", "garbage"):
        sys.exit(__doc__)
    server = socket.socket(socket.AF_UNIX)
    server.bind(sys.argv[1])
    server.listen(16)
    held = []
    while True:
        conn, _ = server.accept()
        held.append(conn)
        if sys.argv[2] == "garbage":
            conn.sendall(GARBAGE)


if __name__ == "__main__":
    main()
