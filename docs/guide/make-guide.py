#!/usr/bin/env python3
"""Turns the guide's Markdown into one page of HTML: make-guide.py SOURCE.md OUTPUT.html TEXTS.h

The line {{ARCHIVER_CODES}} becomes the table of result codes and their words, read from the program's own
texts, so that the guide says what the error list says. A line break inside Japanese text is taken out, since
browsers show it as a blank ("組み込まれて いて")."""
import html
import re
import sys
import unicodedata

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


# A line that begins a block of its own: a list item, a heading, a table row, a quote, a definition, a fence;
# and the lines that no other line continues.
BLOCK_START = re.compile(r"\s*([-*+]\s|\d+\.\s|#|\||>|:\s|```|\[TOC\])")
WHOLE_LINE = re.compile(r"\s*(#|\||```|\[TOC\])")


def tight(c: str) -> bool:
    """Japanese characters, and the ASCII parentheses the guide sets against them without blanks."""
    return unicodedata.east_asian_width(c) in "WF" or c in "()"


def joins_without_blank(before: str, after: str) -> bool:
    # After Japanese punctuation, or before an opening bracket, no blank belongs even before a Latin word.
    if before in "。、」』）" or after in "「『（":
        return True
    return tight(before) and tight(after) and (unicodedata.east_asian_width(before) in "WF"
                                               or unicodedata.east_asian_width(after) in "WF")


def join_japanese_lines(text: str) -> str:
    """Joins a paragraph's next line to its line where the break falls between Japanese characters."""
    out = []
    fenced = False
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped.startswith("```"):
            fenced = not fenced
        elif (not fenced and out and stripped and not BLOCK_START.match(line) and out[-1].strip()
              and not out[-1].endswith("  ") and not WHOLE_LINE.match(out[-1])
              and joins_without_blank(out[-1].rstrip()[-1], stripped[0])):
            out[-1] = out[-1].rstrip() + stripped
            continue
        out.append(line)
    return "\n".join(out)


def broken_lines(page: str) -> list:
    """Line breaks left between Japanese characters of the page's text, outside preformatted blocks."""
    text = re.sub(r"<pre>.*?</pre>", "", page, flags=re.S)
    return [m.group(0) for m in re.finditer(r"[^\s<>]\n\s*[^\s<>]", text)
            if joins_without_blank(m.group(0)[0], m.group(0)[-1])]


def program_texts(texts_h: str) -> dict:
    with open(texts_h, encoding="utf-8") as source:
        texts = source.read()
    return dict(re.findall(r'inline constexpr const wchar_t\* (k\w+) = L"([^"]*)";', texts))


# What the guide names as the program shows it: captions, controls, the question; each must be a text of the
# program, and every line the error list can show has its row in the guide's table of line beginnings.
NAMED = ("kMainLabel", "kMakeFolderOption", "kOpenFolderOption", "kExplorerOption", "kBrowse", "kClearHistory",
         "kCancel", "kClearHistoryQuestion", "kErrorCaption", "kAboutCaption", "kAboutOk", "kSettingsFileName")
LINES = ("kNotAnArchive", "kFileNotFound", "kUnknownError", "kCannotCallLibrary", "kExtractionFailed",
         "kCannotMakeFolder", "kCannotConvert", "kCannotSaveSettings", "kUnusableCharacter", "kKeptBack",
         "kRefusedEntries")


def line_start(text: str) -> str:
    """A line's cause without what the program fills in: "解凍に失敗(ライブラリ名 コード)-" is "解凍に失敗"."""
    return re.sub(r"\(.*?\)", "", text).rstrip("-")


def texts_problems(guide: str, texts: dict) -> list:
    problems = [f"the program has no text {name}" for name in NAMED + LINES if name not in texts]
    if problems:
        return problems
    problems += [f"the guide never names {texts[name]!r}" for name in NAMED if texts[name].strip() not in guide]
    table = guide[guide.index("| 行の始まり |"):].split("\n\n")[0] if "| 行の始まり |" in guide else ""
    rows = {line_start(m) for m in re.findall(r"^\| ([^|]+?) \|", table, re.M)[1:]}
    lines = {line_start(texts[name]) for name in LINES}
    problems += [f"the table of line beginnings has {r!r}, which no line begins with" for r in sorted(rows - lines)]
    problems += [f"the table of line beginnings lacks {r!r}" for r in sorted(lines - rows)]
    return problems


def main() -> None:
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as source:
        text = source.read()
    if "{{ARCHIVER_CODES}}" not in text:
        sys.exit("make-guide.py: the guide has no {{ARCHIVER_CODES}} line")
    problems = texts_problems(text, program_texts(sys.argv[3]))
    if problems:
        sys.exit("make-guide.py: " + "; ".join(problems))
    text = join_japanese_lines(text.replace("{{ARCHIVER_CODES}}", code_table(sys.argv[3])))
    converter = markdown.Markdown(extensions=["tables", "def_list", "toc"],
                                  extension_configs={"toc": {"title": "目次"}})
    body = converter.convert(text)
    title = text.splitlines()[0].lstrip("# ").strip() if text else "NAVUL"
    page = (
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n{body}\n</body>\n</html>\n"
    )
    left = broken_lines(body)
    if left:
        sys.exit(f"make-guide.py: {len(left)} line breaks inside Japanese text: {left[:3]}")
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as output:
        output.write(page)


if __name__ == "__main__":
    main()
