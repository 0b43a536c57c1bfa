#!/usr/bin/env python3
"""Stand-ins for scripts/try-scan-station (not part of the programs).

  try-scan-station-host.py digest PASSWORD
      The password digest a remembered login holds ("aktpwd"): eight upper-case hex digits.
  try-scan-station-host.py host HUB-PORT DATABASE-PORT
      The product's scan host as far as the scan station needs it: identifies at the hub on
      127.0.0.1 as the scan host and answers every station's "newcon=" with the database
      parameters ("globalpar"). Runs until it is ended or the hub closes the link.
  try-scan-station-host.py free-port
      A free TCP port on 127.0.0.1.
  try-scan-station-host.py userdata DEFAULTS TARGET NAME PASSWORD
      TARGET: the default user data DEFAULTS with a demo user NAME (user 7) whose profile
      "Scan station" (profile 7) grants check-in and check-out with options; owner-only.
"""
import os
import socket
import struct
import sys
import time

SCAN_HOST = 28 | 0x80  # client type 28 with the host bit
IDENTIFY, TEXT = 1, 3


def digest(password):
    h, m = 0x5A3C96E1, 0x0019660D
    for i, byte in enumerate(password.encode("cp1252", errors="replace"), start=1):
        c = (byte - 256 if byte > 127 else byte) & 0xFFFFFFFF  # signed byte, sign-extended
        p = (c * m) & 0xFFFFFFFF
        h = h ^ ((p << ((2 * i) % 16)) & 0xFFFFFFFF) ^ 0x3C6EF35F
        m = c
    return "%08X" % h


def frame(conid, msgtype, cltyp, data=b""):
    check = (conid & 0xFF) ^ (conid >> 8) ^ msgtype ^ cltyp ^ (len(data) & 0xFF) ^ (len(data) >> 8)
    for b in data:
        check ^= b
    return struct.pack("<BBHBBH", 1, check, conid, msgtype, cltyp, len(data)) + data


def read_exactly(link, count):
    data = b""
    while len(data) < count:
        chunk = link.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def connect(port):
    deadline = time.monotonic() + 60
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def host(hub_port, database_port):
    link = connect(hub_port)
    link.settimeout(None)
    params = ("globalpar=2;ConnectionName=vyr4mdb;Port=%d;" % database_port).encode()
    identified = False
    try:
        while True:
            _, _, conid, msgtype, _, length = struct.unpack("<BBHBBH", read_exactly(link, 8))
            data = read_exactly(link, length)
            if msgtype == IDENTIFY and not identified:
                link.sendall(frame(0, IDENTIFY, SCAN_HOST))
                identified = True
                print("scan host stand-in: on the hub as the scan host", flush=True)
            elif msgtype == TEXT and data.startswith(b"newcon="):
                link.sendall(frame(conid, TEXT, SCAN_HOST, params))
                print("scan host stand-in: database parameters sent to connection %d" % conid,
                      flush=True)
    except EOFError:
        print("scan host stand-in: the hub closed the link", flush=True)


def userdata(defaults, target, name, password):
    with open(defaults, "rb") as source:
        text = source.read()
    if b"[user_0007]" in text or b"[userprofil_0007]" in text:
        sys.exit("userdata: user or profile 7 already in use in " + defaults)
    lines = ["[user_0007]", "active=2"]
    lines += ["profil_id%02d=%d" % (i, 7 if i == 0 else 0) for i in range(8)]
    lines += ["accgroup%02d=0" % i for i in range(8)]
    lines += ["passwort=0x" + digest(password), "name=" + name]
    lines += ["[userprofil_0007]", "active=2", "profilname=Scan station", "autologoff=0",
              "open_scanin=384", "open_scanout=384", "allws=1"]
    if not text.endswith(b"\r\n"):
        text += b"\r\n"
    text += ("\r\n".join(lines) + "\r\n").encode("ascii")
    descriptor = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "wb") as out:
        out.write(text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "digest":
        print(digest(sys.argv[2]))
    elif len(sys.argv) == 4 and sys.argv[1] == "host":
        host(int(sys.argv[2]), int(sys.argv[3]))
    elif len(sys.argv) == 2 and sys.argv[1] == "free-port":
        print(free_port())
    elif len(sys.argv) == 6 and sys.argv[1] == "userdata":
        userdata(*sys.argv[2:])
    else:
        sys.exit(__doc__)
