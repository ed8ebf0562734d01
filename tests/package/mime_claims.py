#!/usr/bin/env python3
"""Checks the desktop entry and the file-manager actions, and what they claim against what the program extracts:
mime_claims.py ACCEPTED_NAMES MIME_FOLDER [--desktop FILE] [--dolphin FILE] [--nemo FILE]

ACCEPTED_NAMES is the program that prints, of the names it is given, those the Linux program extracts (the kinds
table's rule); MIME_FOLDER is the shared MIME database (/usr/share/mime: globs2, aliases, subclasses).

- The desktop entry: a file manager offers, and may make default, the program for every file of a claimed type
  and of all its subtypes (a .docx is a ZIP). So a type is claimed exactly when it is the type of a kind
  (a glob ".<key>") and every glob of it and of its subtypes names files the program extracts.
- The Dolphin service menu: the types of all kinds, less each subtype (Dolphin also matches subtypes) that
  has a name the program refuses.
- The Nemo action: the extensions of the kinds, which Nemo matches as the ends of names, as the program does.
- Both actions: "NAVULで解凍" (Japanese) starting navul with every selected file, each path an argument of its own
  (desktop-file-validate takes neither: Dolphin's is a desktop file of type Service, Nemo's a group of its own)."""
import configparser
import os
import subprocess
import sys


class MimeDatabase:
    def __init__(self, folder: str):
        self.aliases = {}
        with open(os.path.join(folder, "aliases"), encoding="utf-8") as f:
            for line in f:
                alias, canonical = line.split()
                self.aliases[alias] = canonical
        self.globs = {}
        with open(os.path.join(folder, "globs2"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("#"):
                    continue
                _weight, mime, pattern = line.rstrip("\n").split(":")[:3]
                self.globs.setdefault(mime, set()).add(pattern)
        self.children = {}
        with open(os.path.join(folder, "subclasses"), encoding="utf-8") as f:
            for line in f:
                child, parent = line.split()
                self.children.setdefault(self.canonical(parent), set()).add(self.canonical(child))

    def canonical(self, mime: str) -> str:
        return self.aliases.get(mime, mime)

    def descendants(self, mime: str) -> set:
        found, pending = set(), [mime]
        while pending:
            for child in self.children.get(pending.pop(), ()):
                if child not in found:
                    found.add(child)
                    pending.append(child)
        return found


def name_for(pattern: str):
    """A name that stands for every name the glob matches, when the program's rule (the last three
    characters) tells them all alike: a star, then a literal end of three characters or more."""
    if not pattern.startswith("*"):
        return None
    literal = pattern[1:]
    if len(literal) < 3 or any(c in literal for c in "*?[]"):
        return None
    return "a" + literal


class Claims:
    def __init__(self, accepted_names: str, mime: MimeDatabase):
        self.mime = mime
        # Every end of three characters a name can have, and a name for every glob.
        letters = "abcdefghijklmnopqrstuvwxyz0123456789._-"
        ends = {"x" + a + b + c for a in letters for b in letters for c in letters}
        samples = {name_for(p) for patterns in mime.globs.values() for p in patterns} - {None}
        out = subprocess.run([accepted_names, *sorted(ends | samples)], check=True, capture_output=True, text=True)
        self.accepted = set(out.stdout.split())
        # The kinds' name ends, as a file manager compares them: lower case, from the end of the name.
        self.ends = {name[1:] for name in self.accepted & ends}

    def extracted(self, mime: str) -> bool:
        """Every glob of the type names files the program extracts (a type known by content only does not)."""
        patterns = self.mime.globs.get(mime, set())
        return bool(patterns) and all(name_for(p) in self.accepted for p in patterns)

    def kind_types(self) -> set:
        """The types named by a kind: with the glob "*.lzh" for the end "lzh", "*.gz" for ".gz"."""
        kind_globs = {"*" + end if end.startswith(".") else "*." + end for end in self.ends}
        return {mime for mime, patterns in self.mime.globs.items() if patterns & kind_globs}

    def claimable(self, mime: str) -> bool:
        return all(self.extracted(t) for t in {mime} | self.mime.descendants(mime))


def desktop_group(path: str, group: str) -> dict:
    parser = configparser.RawConfigParser(delimiters=("=",), interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return dict(parser[group])


ACTION_NAME = "NAVULで解凍"


def action_problems(kind: str, group: dict, extra: dict) -> list:
    """What a file manager's action must say: its names, the program with every selected file, and the keys of
    the file manager (extra: key and the values it may have)."""
    problems = []
    if group.get("Name[ja]") != ACTION_NAME or not group.get("Name"):
        problems.append(f"the {kind} action is not named {ACTION_NAME!r} in Japanese, with a name for the others")
    if group.get("Exec") != "navul %F":
        problems.append(f"the {kind} action runs {group.get('Exec')!r}, not 'navul %F'")
    for key, values in extra.items():
        if group.get(key) not in values:
            problems.append(f"the {kind} action's {key} is {group.get(key)!r}, not one of {sorted(values)}")
    return problems


def listed(value: str) -> list:
    return [item for item in value.split(";") if item]


def main() -> None:
    args = sys.argv[1:]
    if len(args) < 4 or len(args) % 2:
        sys.exit(__doc__)
    accepted_names, folder = args[:2]
    files = dict(zip(args[2::2], args[3::2]))
    if not set(files) <= {"--desktop", "--dolphin", "--nemo"}:
        sys.exit(__doc__)
    mime = MimeDatabase(folder)
    claims = Claims(accepted_names, mime)
    kinds = claims.kind_types()
    problems = []
    if not kinds:
        problems.append("no MIME type of an extracted kind is known: the check would pass on anything")

    if "--desktop" in files:
        entry = desktop_group(files["--desktop"], "Desktop Entry")
        claimed = {mime.canonical(t) for t in listed(entry.get("MimeType", ""))}
        expected = {t for t in kinds if claims.claimable(t)}
        for t in sorted(claimed - expected):
            refused = sorted(d for d in {t} | mime.descendants(t) if not claims.extracted(d))
            more = f" and {len(refused) - 5} more" if len(refused) > 5 else ""
            problems.append(f"the desktop entry claims {t}, but the program refuses files of "
                            f"{', '.join(refused[:5])}{more}")
        for t in sorted(expected - claimed):
            problems.append(f"the desktop entry does not claim {t}, whose every file the program extracts")

    if "--dolphin" in files:
        entry = desktop_group(files["--dolphin"], "Desktop Entry")
        actions = listed(entry.get("Actions", ""))
        if entry.get("Type") != "Service" or len(actions) != 1:
            problems.append("the Dolphin menu is no service of one action")
        for action in actions:
            problems += action_problems("Dolphin", desktop_group(files["--dolphin"], f"Desktop Action {action}"),
                                        {"Icon": {"navul"}})
        shown = {mime.canonical(t) for t in listed(entry.get("MimeType", ""))}
        excluded = {mime.canonical(t) for t in entry.get("ExcludeServiceTypes", "").replace(",", ";").split(";") if t}
        refused = {d for t in kinds for d in mime.descendants(t) if not claims.extracted(d)}
        if shown != kinds:
            problems.append(f"the Dolphin menu is for {sorted(shown)}, not the kinds' types {sorted(kinds)}")
        if excluded != refused:
            problems.append(f"the Dolphin menu leaves out {sorted(excluded - refused)} needlessly and misses "
                            f"{sorted(refused - excluded)}")

    if "--nemo" in files:
        action = desktop_group(files["--nemo"], "Nemo Action")
        # One file or more (none would hand over the folder), each path quoted: Nemo hands a command line to a
        # parser of shell words.
        problems += action_problems("Nemo", action, {"Selection": {"notnone"}, "Quote": {"double"},
                                                     "Icon-Name": {"navul"}})
        given = {e.lower() for e in listed(action.get("Extensions", ""))}
        if given != claims.ends:
            problems.append(f"the Nemo action is for {sorted(given)}, not the kinds' ends {sorted(claims.ends)}")

    for problem in problems:
        print("mime_claims:", problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
