#!/usr/bin/env python3
"""Packs the Windows program for handing out:
make-zip.py OUTPUT.zip TOP_FOLDER EXE HTML IMAGE_FOLDER README LICENSE NEWS"""
import os
import sys
import zipfile

# A fixed time for every entry, so that the same inputs give the same zip.
STAMP = (2026, 12, 20, 0, 0, 0)
IMAGES = ("main.png", "errors.png", "about.png")


def add(archive: zipfile.ZipFile, name: str, data: bytes) -> None:
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    archive.writestr(info, data)


def windows_lines(text: str) -> str:
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def main() -> None:
    if len(sys.argv) != 9:
        sys.exit(__doc__)
    output, top, exe, html, images, readme, licence, news = sys.argv[1:]
    missing = [os.path.join(images, name) for name in IMAGES if not os.path.isfile(os.path.join(images, name))]
    if missing:
        sys.exit("make-zip.py: the guide's pictures are missing (%s); the target navul_guide_pictures takes "
                 "them under Wine, or NAVUL_ZIP_PICTURES names a folder that has them" % ", ".join(missing))
    # Notepad and every Windows editor read them as UTF-8 by the BOM; lines end in CR LF.
    with open(readme, encoding="utf-8") as source:
        readme_bytes = b"\xef\xbb\xbf" + windows_lines(source.read()).encode("utf-8")
    with open(news, encoding="utf-8") as source:
        news_bytes = b"\xef\xbb\xbf" + windows_lines(source.read()).encode("utf-8")
    with open(licence, encoding="ascii") as source:
        licence_bytes = windows_lines(source.read()).encode("ascii")
    temporary = output + ".tmp"
    with zipfile.ZipFile(temporary, "w") as archive:
        with open(exe, "rb") as f:
            add(archive, f"{top}/navul.exe", f.read())
        with open(html, "rb") as f:
            add(archive, f"{top}/navul.html", f.read())
        for name in IMAGES:
            with open(os.path.join(images, name), "rb") as f:
                add(archive, f"{top}/images/{name}", f.read())
        add(archive, f"{top}/readme.txt", readme_bytes)
        add(archive, f"{top}/LICENSE.txt", licence_bytes)
        add(archive, f"{top}/NEWS.txt", news_bytes)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
