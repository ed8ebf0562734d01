#!/usr/bin/env python3
"""Writes a ZIP whose entry names are exact bytes, as tools on other systems write them.

Usage: make_zip.py OUT [ENTRY ...], each ENTRY being fields joined by ':'
  name=HEX      the name bytes (hex)
  utf8          set the UTF-8 name flag
  upath=HEX     add a Unicode path extra field (0x7075) with these UTF-8 bytes (hex)
  data=HEX      the content (hex), empty when absent
  datafile=PATH the content, read from a file (for contents too long for an argument)
  mode=OCTAL    Unix mode bits (with file type) in the external attributes
  stored        no compression
A name ending in '/' is a folder. With no ENTRY the archive is empty.
"""
import struct
import sys
import zipfile
import zlib


class RawInfo(zipfile.ZipInfo):
    __slots__ = ("raw", "utf8")

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits | (0x800 if self.utf8 else 0)


def main():
    out = sys.argv[1]
    with zipfile.ZipFile(out, "w") as zf:
        for entry in sys.argv[2:]:
            fields = dict(f.split("=", 1) if "=" in f else (f, "") for f in entry.split(":"))
            raw = bytes.fromhex(fields["name"])
            info = RawInfo(raw.decode("latin-1"))
            info.raw = raw
            info.utf8 = "utf8" in fields
            info.compress_type = zipfile.ZIP_STORED if "stored" in fields else zipfile.ZIP_DEFLATED
            if "upath" in fields:
                upath = bytes.fromhex(fields["upath"])
                info.extra = struct.pack("<HHBI", 0x7075, 5 + len(upath), 1, zlib.crc32(raw)) + upath
            if "mode" in fields:
                info.external_attr = int(fields["mode"], 8) << 16
                info.create_system = 3
            elif raw.endswith(b"/"):
                info.external_attr = 0x10
            if "datafile" in fields:
                with open(fields["datafile"], "rb") as f:
                    data = f.read()
            else:
                data = bytes.fromhex(fields.get("data", ""))
            zf.writestr(info, data)


if __name__ == "__main__":
    main()
