#!/usr/bin/env python3
"""A streaming client written with Python's standard library only, for the tests.

It pings the server on 127.0.0.1 at the given command port, asks for the model definitions and
two request values, prints "ready" (the test then streams a frame), waits for one frame of data and
prints everything it decoded as plain lines for the test to compare:

  ping <name> <application version> <protocol version>
  response <request> <float>
  rigidbody <name> <id> <parent id> <x> <y> <z>
  skeleton <name> <id> <bone count>
  bone <name> <id> <parent id>
  markerset <name> <count> <names, '|'-separated>
  frame <number> sets <n> unlabeled <n> bodies <n> skeletons <n> labeled <n>
  frameset <name> <count>
  body <id> <x> <y> <z> <qx> <qy> <qz> <qw> <marker count> <marker ids, ','-separated>
  skelbody <skeleton id> <id> <x> <y> <z>
  labeled <id> <x> <y> <z> <size>

Layouts are those of a current client (protocol 2.4): names in rigid-body descriptions, marker
details, skeletons and labelled markers.
"""

import socket
import struct
import sys


class Payload:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.data.index(b"\0", self.at)
        value = self.data[self.at:end].decode("utf-8")
        self.at = end + 1
        return value


def message(message_id, payload=b""):
    return struct.pack("<HH", message_id, len(payload)) + payload


def receive(sock, wanted):
    while True:
        data, _ = sock.recvfrom(100004)
        message_id, count = struct.unpack_from("<HH", data)
        if message_id == wanted:
            return Payload(data[4:4 + count])


def tidy(value):
    """The value to 4 places, with no negative zero."""
    return round(value, 4) + 0.0


def version(raw):
    return ".".join(str(b) for b in raw)


def read_descriptions(p):
    for _ in range(p.take("i")):
        kind = p.take("i")
        if kind == 0:
            name = p.text()
            names = [p.text() for _ in range(p.take("i"))]
            print("markerset %s %d %s" % (name, len(names), "|".join(names)))
        elif kind == 1:
            name = p.text()
            body_id, parent = p.take("ii")
            x, y, z = p.take("fff")
            print("rigidbody %s %d %d %.4f %.4f %.4f" % (name, body_id, parent, x, y, z))
        elif kind == 2:
            name = p.text()
            skeleton_id, bones = p.take("ii")
            print("skeleton %s %d %d" % (name, skeleton_id, bones))
            for _ in range(bones):
                bone_name = p.text()
                bone_id, parent = p.take("ii")
                p.take("fff")
                print("bone %s %d %d" % (bone_name, bone_id, parent))


def read_body(p):
    body_id, x, y, z, qx, qy, qz, qw, count = p.take("ifffffffi")
    for _ in range(count):
        p.take("fff")
    ids = [p.take("i") for _ in range(count)]
    for _ in range(count):
        p.take("f")
    p.take("f")  # mean error
    return body_id, (x, y, z, qx, qy, qz, qw), count, ids


def read_frame(p):
    number = p.take("i")
    sets = []
    for _ in range(p.take("i")):
        name = p.text()
        count = p.take("i")
        for _ in range(count):
            p.take("fff")
        sets.append((name, count))
    unlabeled = p.take("i")
    for _ in range(unlabeled):
        p.take("fff")
    bodies = [read_body(p) for _ in range(p.take("i"))]
    skeletons = []
    for _ in range(p.take("i")):
        skeleton_id, count = p.take("ii")
        skeletons.append((skeleton_id, [read_body(p) for _ in range(count)]))
    labeled = [p.take("iffff") for _ in range(p.take("i"))]
    p.take("fIIi")
    print("frame %d sets %d unlabeled %d bodies %d skeletons %d labeled %d" %
          (number, len(sets), unlabeled, len(bodies), len(skeletons), len(labeled)))
    for name, count in sets:
        print("frameset %s %d" % (name, count))
    for body_id, pose, count, ids in bodies:
        print("body %d %s %d %s" % (body_id, " ".join("%.4f" % tidy(v) for v in pose), count,
                                    ",".join(str(i) for i in ids)))
    for skeleton_id, bones in skeletons:
        for body_id, pose, _, _ in bones:
            print("skelbody %d %d %.4f %.4f %.4f" %
                  (skeleton_id, body_id, tidy(pose[0]), tidy(pose[1]), tidy(pose[2])))
    for marker in labeled:
        print("labeled %d %.4f %.4f %.4f %.4f" % marker)


def main():
    port = int(sys.argv[1])
    server = ("127.0.0.1", port)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(20.0)

    sender = b"PelmarkLib".ljust(256, b"\0") + bytes([2, 4, 0, 0]) + bytes([2, 4, 0, 0])
    sock.sendto(message(0, sender), server)
    p = receive(sock, 1)
    name = p.data[:256].split(b"\0")[0].decode()
    print("ping %s %s %s" % (name, version(p.data[256:260]), version(p.data[260:264])))

    sock.sendto(message(4), server)
    read_descriptions(receive(sock, 5))

    for request in ("unitsToMillimeters", "FrameRate"):
        sock.sendto(message(2, request.encode() + b"\0"), server)
        print("response %s %.1f" % (request, receive(sock, 3).take("f")))

    print("ready", flush=True)
    read_frame(receive(sock, 7))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
