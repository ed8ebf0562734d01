#!/usr/bin/env python3
"""Checks the Windows zip as a user unpacks it:
check_zip.py ZIP NAVUL_EXE STRIPPED_EXE GUIDE_HTML IMAGE_FOLDER LICENSE NEWS"""
import os
import re
import struct
import sys
import zipfile

failures = []


def check(condition: bool, message: str) -> None:
    if not condition:
        failures.append(message)


def pe_symbols(data: bytes) -> tuple:
    """The COFF header's pointer to the symbol table and the number of symbols of a PE file."""
    if data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    machine, _sections, _stamp, pointer, count = struct.unpack_from("<HHIII", data, pe + 4)
    return machine, pointer, count


def main() -> None:
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    path, exe, stripped, html, images, licence, news = sys.argv[1:]
    check(os.path.basename(path) == "navul-3.10-win32.zip", f"the zip is named {os.path.basename(path)}")
    top = "navul-3.10-win32/"
    expected = [top + name for name in ("navul.exe", "navul.html", "images/main.png", "images/errors.png",
                                         "images/about.png", "readme.txt", "LICENSE.txt", "NEWS.txt")]
    with zipfile.ZipFile(path) as archive:
        check(archive.testzip() is None, "an entry's CRC is wrong")
        names = archive.namelist()
        check(sorted(names) == sorted(expected), f"the zip holds {names}, not {expected}")
        if failures:
            return
        read = {name[len(top):]: archive.read(name) for name in names}

    program = read["navul.exe"]
    with open(stripped, "rb") as f:
        check(program == f.read(), "navul.exe is not the stripped build")
    with open(exe, "rb") as f:
        unstripped = f.read()
    check(len(program) < len(unstripped), "navul.exe is not smaller than the build with symbols")
    header = pe_symbols(program)
    check(header is not None and header[0] == 0x14C, "navul.exe is no 32-bit x86 Windows program")
    full = pe_symbols(unstripped)
    check(full is not None and full[2] > 0, "the build with symbols has none: the check below means nothing")
    check(header is not None and header[2] == 0, f"navul.exe still has {header and header[2]} symbols")
    check(b".debug_" not in program, "navul.exe still has debug sections")

    with open(html, "rb") as f:
        check(read["navul.html"] == f.read(), "navul.html is not the built guide")
    guide = read["navul.html"].decode("utf-8")
    for picture in re.findall(r'<img [^>]*src="([^"]+)"', guide):
        check(picture in read, f"the guide shows {picture}, which the zip lacks")
    for name in ("main.png", "errors.png", "about.png"):
        data = read["images/" + name]
        check(data.startswith(b"\x89PNG\r\n\x1a\n"), f"images/{name} is no PNG")
        with open(os.path.join(images, name), "rb") as f:
            check(data == f.read(), f"images/{name} is not the picture the build took")

    readme = read["readme.txt"]
    check(readme.startswith(b"\xef\xbb\xbf"), "readme.txt does not begin with the UTF-8 BOM")
    try:
        text = readme[3:].decode("utf-8")
    except UnicodeDecodeError:
        check(False, "readme.txt is not UTF-8")
        return
    check("\n" not in text.replace("\r\n", ""), "readme.txt has a line that does not end in CR LF")
    for needed in ("unlha32.dll", "unzip32.dll", "navul.exe と同じフォルダ", "SysWOW64", "PATH"):
        check(needed in text, f"readme.txt does not say {needed}")
    # The read-me's list of what the zip holds names every entry.
    for entry in ("navul.exe", "navul.html", "images/", "readme.txt", "LICENSE.txt", "NEWS.txt"):
        check(re.search(r"^  " + re.escape(entry) + r"\s", text, re.M) is not None,
              f"readme.txt's list of contents lacks {entry}")

    with open(news, encoding="utf-8") as f:
        expected_news = b"\xef\xbb\xbf" + f.read().replace("\n", "\r\n").encode("utf-8")
    check(read["NEWS.txt"] == expected_news, "NEWS.txt is not NEWS with a BOM and CR LF line ends")

    with open(licence, encoding="ascii") as f:
        expected_licence = f.read().replace("\n", "\r\n").encode("ascii")
    check(read["LICENSE.txt"] == expected_licence, "LICENSE.txt is not LICENSE with CR LF line ends")
    check(b"MIT License" in read["LICENSE.txt"] and b"NAVUL developers" in read["LICENSE.txt"],
          "LICENSE.txt is not the MIT licence of NAVUL developers")


if __name__ == "__main__":
    main()
    for failure in failures:
        print("check_zip:", failure)
    sys.exit(1 if failures else 0)
