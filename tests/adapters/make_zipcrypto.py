#!/usr/bin/env python3
"""Writes a ZIP of stored files encrypted with the traditional PKWARE scheme (ZipCrypto) under a
password of any bytes, the empty one included, which zip and 7-Zip refuse to take.

Usage: make_zipcrypto.py [--decoy=FILE] [--method=N] OUT PASSWORD_HEX NAME_HEX=FILE ...
The names are exact bytes, without the UTF-8 flag, as Windows tools of each code page write them.
With --decoy it writes into FILE a wrong password (ASCII) that passes the first entry's one-byte
check, as one wrong password in 256 does. --method names another compression method in the
headers than stored (0), for readers that lack it; the data stays stored.
"""
import os
import struct
import sys
import zlib

MASK = 0xFFFFFFFF


def crc_step(crc, byte):
    # The CRC-32 table step alone, as the scheme uses it: zlib's function without its inversions.
    return ~zlib.crc32(bytes([byte]), ~crc & MASK) & MASK


class Keys:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for b in password:
            self.update(b)

    def update(self, b):
        k0, k1, k2 = self.k
        k0 = crc_step(k0, b)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & MASK
        k2 = crc_step(k2, k1 >> 24)
        self.k = [k0, k1, k2]

    def decrypt(self, data):
        out = bytearray()
        for c in data:
            t = (self.k[2] | 2) & 0xFFFF
            p = c ^ (((t * (t ^ 1)) >> 8) & 0xFF)
            out.append(p)
            self.update(p)
        return bytes(out)

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            t = (self.k[2] | 2) & 0xFFFF
            out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(p)
        return bytes(out)


def main():
    args = sys.argv[1:]
    decoy = args[0][len("--decoy="):] if args[0].startswith("--decoy=") else None
    if decoy:
        args = args[1:]
    method = 0
    if args[0].startswith("--method="):
        method = int(args[0][len("--method="):])
        args = args[1:]
    out, password = args[0], bytes.fromhex(args[1])
    body, central = bytearray(), bytearray()
    first = None
    for arg in args[2:]:
        name, path = arg.split("=", 1)
        raw = bytes.fromhex(name)
        with open(path, "rb") as f:
            data = f.read()
        crc = zlib.crc32(data) & MASK
        # Eleven random bytes, then the check byte: the CRC's high byte.
        header = os.urandom(11) + bytes([crc >> 24])
        packed = Keys(password).encrypt(header + data)
        if first is None:
            first = (packed[:12], crc >> 24)
        fields = struct.pack("<HHHHHIII", 20, 1, method, 0, 0x21, crc, len(packed), len(data))
        offset = len(body)
        body += b"PK\x03\x04" + fields + struct.pack("<HH", len(raw), 0) + raw + packed
        central += b"PK\x01\x02" + struct.pack("<H", 20) + fields
        central += struct.pack("<HHHHHII", len(raw), 0, 0, 0, 0, 0o100644 << 16, offset) + raw
    count = len(args) - 2
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(body), 0)
    with open(out, "wb") as f:
        f.write(bytes(body) + bytes(central) + end)
    if decoy:
        for i in range(1 << 20):
            candidate = b"decoy%d" % i
            if candidate != password and Keys(candidate).decrypt(first[0])[11] == first[1]:
                with open(decoy, "wb") as f:
                    f.write(candidate)
                break


if __name__ == "__main__":
    main()
