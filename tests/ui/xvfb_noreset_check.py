#!/usr/bin/python3
"""Every place the tests start Xvfb passes -noreset.

Without it Xvfb resets when its last client leaves, and a client that connects in that moment
finds no display. Usage: xvfb_noreset_check.py TESTS_FOLDER. Exit status 0 when every start found
has the option (and at least one start was found), 1 otherwise, naming the offenders.
"""
import re
import sys
from pathlib import Path

# A start of the program: a shell command line, an exec call's program name, an argument list.
STARTS = {
    ".sh": re.compile(r"^[ \t]*(?:exec[ \t]+)?Xvfb\b.*?(?<!\\)$", re.M | re.S),
    ".cpp": re.compile(r"\bexec\w*\(\s*\"Xvfb\".*?;", re.S),
    ".h": re.compile(r"\bexec\w*\(\s*\"Xvfb\".*?;", re.S),
    ".py": re.compile(r"\[\s*\"Xvfb\".*?\]", re.S),
}


def main():
    root = Path(sys.argv[1])
    found, missing = 0, []
    for path in sorted(root.rglob("*")):
        pattern = STARTS.get(path.suffix)
        if pattern is None or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in pattern.finditer(text):
            found += 1
            if "-noreset" not in match.group(0):
                line = text.count("\n", 0, match.start()) + 1
                missing.append(f"{path.relative_to(root)}:{line}: {match.group(0).splitlines()[0].strip()}")
    for entry in missing:
        print("Xvfb started without -noreset:", entry)
    if found == 0:
        print("no start of Xvfb found under", root)
    return 1 if missing or found == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
