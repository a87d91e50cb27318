#!/usr/bin/python3
# A TDS peer on loopback for the login tests. Prints the port it listens on,
# then serves one connection:
#   silent  accept and never answer (prints "accepted" for each connection)
#   login   answer PRELOGIN (no encryption), read LOGIN7 and print its user,
#           password (deobfuscated) and database as one JSON line, then close.
import json
import socket
import struct
import sys


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_message(conn):
    """One TDS message: (type, payload), packets joined up to end-of-message."""
    payload = b""
    while True:
        header = read_exact(conn, 8)
        ptype, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
        payload += read_exact(conn, length - 8)
        if status & 0x01:
            return ptype, payload


def prelogin_answer():
    version = bytes([1, 0, 0, 0, 0, 0])
    encryption = bytes([2])  # not supported
    options = struct.pack(">BHH", 0, 11, len(version)) + struct.pack(">BHH", 1, 17, 1) + b"\xff"
    body = options + version + encryption
    return struct.pack(">BBHHBB", 4, 1, 8 + len(body), 0, 1, 0) + body


def field(payload, at):
    offset, chars = struct.unpack("<HH", payload[at:at + 4])
    return payload[offset:offset + 2 * chars]


def deobfuscate(raw):
    out = bytearray()
    for b in raw:
        b ^= 0xA5
        out.append(((b & 0x0F) << 4) | (b >> 4))
    return bytes(out)


def main():
    mode = sys.argv[1]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    if mode == "silent":
        # Hold every connection open until the client gives up (or we are killed).
        others = [conn]
        while True:
            print("accepted", flush=True)
            c, _ = listener.accept()
            others.append(c)
    ptype, _ = read_message(conn)
    if ptype != 0x12:
        print(json.dumps({"error": "expected PRELOGIN, got %d" % ptype}), flush=True)
        return
    conn.sendall(prelogin_answer())
    ptype, login = read_message(conn)
    if ptype != 0x10:
        print(json.dumps({"error": "expected LOGIN7, got %d" % ptype}), flush=True)
        return
    print(json.dumps({
        "user": field(login, 40).decode("utf-16-le"),
        "password": deobfuscate(field(login, 44)).decode("utf-16-le"),
        "app": field(login, 48).decode("utf-16-le"),
        "database": field(login, 68).decode("utf-16-le"),
    }), flush=True)
    conn.close()


if __name__ == "__main__":
    try:
        main()
    except (EOFError, ConnectionError, KeyboardInterrupt):
        pass
