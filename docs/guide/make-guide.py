#!/usr/bin/env python3
"""Turns the guide's Markdown into one page of HTML: make-guide.py SOURCE.md OUTPUT.html TEXTS.h

The line {{ARCHIVER_CODES}} becomes the table of result codes and their words, read from the program's own
texts, so that the guide says what the error list says."""
import html
import re
import sys

try:
    import markdown
except ImportError:
    sys.exit("make-guide.py: the Python module 'markdown' is missing (Debian: python3-markdown, scripts/install-deps)")

STYLE = """
body { font-family: "IPAPGothic", "Meiryo", "MS PGothic", sans-serif; max-width: 46em; margin: 2em auto;
       padding: 0 1em; line-height: 1.7; color: #222; }
h1 { border-bottom: 2px solid #446; padding-bottom: .2em; }
h2 { border-left: 6px solid #446; padding-left: .4em; margin-top: 2em; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #aaa; padding: .25em .6em; vertical-align: top; }
th { background: #eef; }
code { background: #f4f4f4; padding: 0 .2em; }
dt { font-weight: bold; margin-top: .6em; }
dd { margin-left: 1.5em; }
img { border: 1px solid #ccc; margin: .5em 0; }
.toc { background: #f8f8fc; border: 1px solid #dde; padding: .3em 1em; }
"""


def code_table(texts_h: str) -> str:
    with open(texts_h, encoding="utf-8") as source:
        texts = source.read()
    block = re.search(r"kArchiverCodeWords\[\] = \{(.*?)\n\};", texts, re.S)
    rows = re.findall(r'\{(0x[0-9A-Fa-f]+), L"([^"]*)"\}', block.group(1) if block else "")
    if not rows:
        sys.exit(f"make-guide.py: no result codes found in {texts_h}")
    lines = ["| コード | 行に付く原因 |", "|---|---|"]
    lines += [f"| 0x{int(code, 16):04X} | {words} |" for code, words in rows]
    return "\n".join(lines)


def main() -> None:
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as source:
        text = source.read()
    if "{{ARCHIVER_CODES}}" not in text:
        sys.exit("make-guide.py: the guide has no {{ARCHIVER_CODES}} line")
    text = text.replace("{{ARCHIVER_CODES}}", code_table(sys.argv[3]))
    converter = markdown.Markdown(extensions=["tables", "def_list", "toc"],
                                  extension_configs={"toc": {"title": "目次"}})
    body = converter.convert(text)
    title = text.splitlines()[0].lstrip("# ").strip() if text else "NAVUL"
    page = (
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n{body}\n</body>\n</html>\n"
    )
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as output:
        output.write(page)


if __name__ == "__main__":
    main()
