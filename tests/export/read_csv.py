#!/usr/bin/env python3
"""Reads an exported CSV file with Python's csv module and prints what the
test checks: first a line "crlf yes" or "crlf no" (every record ends with
CR LF and no bare LF or CR appears outside quoted fields), then one line per
row with its fields separated by the unit separator 0x1F; CR and LF inside a
field are printed as \\r and \\n."""
import csv
import sys


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    # Outside quoted fields every LF follows a CR and every CR precedes an LF.
    ok = raw.endswith(b"\r\n")
    quoted = False
    for i, byte in enumerate(raw):
        if byte == ord('"'):
            quoted = not quoted
        elif not quoted and byte == ord("\n") and (i == 0 or raw[i - 1] != ord("\r")):
            ok = False
        elif not quoted and byte == ord("\r") and raw[i + 1:i + 2] != b"\n":
            ok = False
    print("crlf yes" if ok else "crlf no")
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.reader(f, strict=True):
            fields = [field.replace("\r", "\\r").replace("\n", "\\n") for field in row]
            print("\x1f".join(fields))


if __name__ == "__main__":
    main(sys.argv[1])
