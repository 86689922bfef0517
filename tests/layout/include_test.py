#!/usr/bin/env python3
"""Every quoted include against the layout table of docs/DEVELOPING.md, so the table and the code cannot drift.

include_test.py ROOT [GENERATED...]   checks the tree; GENERATED are headers the build makes
include_test.py --self-check          checks the checker on small trees of its own
Exit status: 0 all allowed, 1 a violation (one line each on stderr), 2 the table cannot be read.
"""

import os
import posixpath
import re
import sys
import tempfile

HEADING = "| folder | what it holds | what it may touch |"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".h", ".S")
EVERYTHING = "*"


class TableError(Exception):
    pass


def read_table(readme_text):
    """[(folders, may_touch, broad)] in the table's order; may_touch is a set of folders or EVERYTHING,
    broad says the row may touch everything (above), and so the headers the build makes."""
    lines = readme_text.splitlines()
    try:
        start = lines.index(HEADING)
    except ValueError:
        raise TableError(f"no layout table: no line {HEADING!r}") from None
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3:
            raise TableError(f"a layout row without three cells: {line}")
        folders = [f.rstrip("/") for f in re.findall(r"`([^`]+/)`", cells[0])]
        if not folders:
            raise TableError(f"a layout row naming no folder: {line}")
        touch = cells[2]
        if touch == "everything":
            allowed = EVERYTHING
        elif touch == "everything above":
            allowed = {f for above, _, _ in rows for f in above}
        elif touch == "the standard library":
            allowed = set()
        else:
            allowed = {f.rstrip("/") for f in re.findall(r"`([^`]+/)`", touch)}
            if not allowed:
                raise TableError(f"a layout row whose 'may touch' names no folder: {line}")
        rows.append((folders, allowed, touch.startswith("everything")))
    if not rows:
        raise TableError("the layout table has no rows")
    return rows


def owner(path, folders):
    """The table's folder that holds path (the longest that does), or None."""
    best = None
    for folder in folders:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def check(root, readme_text, generated=()):
    """The violations, as lines 'file:line: ...'; raises TableError."""
    rows = read_table(readme_text)
    allowed_for = {f: allowed for folders, allowed, _ in rows for f in folders}
    broad = {f for folders, _, wide in rows if wide for f in folders}
    violations = []
    check.includes = 0
    for folder in sorted(allowed_for):
        top = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = posixpath.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                here = owner(path, allowed_for)
                if here != folder:
                    continue  # a folder of its own row, visited there
                violations += check_file(root, path, here, allowed_for, generated if here in broad else (), generated)
    return violations


def check_file(root, path, here, allowed_for, generated, all_generated):
    allowed = allowed_for[here]
    found = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            check.includes += 1
            where = f"{path}:{number}: \"{name}\""
            beside = posixpath.normpath(posixpath.join(posixpath.dirname(path), name))
            if not beside.startswith("../") and os.path.isfile(os.path.join(root, beside)):
                target = beside
            elif os.path.isfile(os.path.join(root, name)) and not name.startswith("."):
                target = posixpath.normpath(name)
            elif name in generated:
                continue
            elif name in all_generated:
                found.append(f"{where}: a header the build makes, which only the programs may use")
                continue
            else:
                found.append(f"{where}: no such file beside it or from the top of the tree")
                continue
            there = owner(target, allowed_for)
            if there is None:
                found.append(f"{where}: {target} is in no folder of the layout table")
            elif there != here and allowed != EVERYTHING and there not in allowed:
                may = ", ".join(sorted(f + "/" for f in allowed)) or "the standard library only"
                found.append(f"{where}: {here}/ may not touch {there}/ (it may touch {may})")
    return found


def main(argv):
    if argv[1:2] == ["--self-check"]:
        return self_check()
    if len(argv) < 2:
        print("usage: include_test.py ROOT [GENERATED...] | --self-check", file=sys.stderr)
        return 2
    root = argv[1]
    with open(os.path.join(root, "docs/DEVELOPING.md"), encoding="utf-8") as f:
        readme = f.read()
    try:
        violations = check(root, readme, set(argv[2:]))
    except TableError as e:
        print(f"include_test: docs/DEVELOPING.md: {e}", file=sys.stderr)
        return 2
    for v in violations:
        print(v, file=sys.stderr)
    if violations:
        print(f"include_test: {len(violations)} include(s) the layout table does not allow", file=sys.stderr)
        return 1
    print(f"all {check.includes} quoted includes are ones the layout table allows")
    return 0


# The checker on trees of its own: a table like the one in docs/DEVELOPING.md, and one file with one include each.
SELF_TABLE = f"""# x

{HEADING}
|---|---|---|
| `pc/` | the interface | the standard library |
| `figure/` | numbers | `pc/` |
| `machine/` | the model | `pc/` |
| `host/common/` | shared | `machine/` |
| `host/a/`, `host/b/` | displays | `host/common/`, `machine/` |
| `host/app/` | a program | everything above |
| `tests/` | tests | everything |

after the table
"""

SELF_CASES = [
    # (file, its include, the violation's words, or None where it is allowed)
    ("figure/pen.cpp", "pc/pc.h", None),
    ("figure/pen.cpp", "figure/pen.h", None),
    ("figure/pen.cpp", "pen.h", None),
    ("figure/pen.cpp", "machine/vga.h", "figure/ may not touch machine/"),
    ("figure/pen.cpp", "../machine/vga.h", "figure/ may not touch machine/"),
    ("pc/pc.h", "figure/pen.h", "pc/ may not touch figure/ (it may touch the standard library only)"),
    ("machine/vga.cpp", "host/common/keys.h", "machine/ may not touch host/common/"),
    ("host/common/keys.cpp", "machine/vga.h", None),
    ("host/common/keys.cpp", "pc/pc.h", "host/common/ may not touch pc/"),
    ("host/a/show.cpp", "host/b/show.h", "host/a/ may not touch host/b/"),
    ("host/b/sub/deep.cpp", "host/common/keys.h", None),
    ("host/a/show.cpp", "host/app/main.h", "host/a/ may not touch host/app/"),
    ("host/app/main.cpp", "host/b/show.h", None),
    ("host/app/main.cpp", "version.h", None),
    ("host/a/show.cpp", "version.h", "a header the build makes"),
    ("host/a/show.cpp", "nowhere.h", "no such file"),
    ("figure/pen.cpp", "docs/notes.h", "docs/notes.h is in no folder of the layout table"),
    ("tests/t.cpp", "host/app/main.h", None),
]

SELF_FILES = ["pc/pc.h", "figure/pen.h", "machine/vga.h", "host/common/keys.h", "host/b/show.h",
              "host/app/main.h", "docs/notes.h"]


def self_check():
    failures = []
    for file, include, expected in SELF_CASES:
        with tempfile.TemporaryDirectory(prefix="rosette-layout-") as root:
            for name in SELF_FILES:
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                open(os.path.join(root, name), "w").close()
            os.makedirs(os.path.join(root, os.path.dirname(file)), exist_ok=True)
            with open(os.path.join(root, file), "w") as f:
                f.write(f'#include <cstdint>\n#include "{include}"\n')
            got = check(root, SELF_TABLE, {"version.h"})
        case = f"{file} including \"{include}\""
        if expected is None and got:
            failures.append(f"{case}: should be allowed, got {got}")
        elif expected is not None and (len(got) != 1 or expected not in got[0] or f"{file}:2:" not in got[0]):
            failures.append(f"{case}: should be one violation saying {expected!r} at line 2, got {got}")
    for text, words in [("no table here", "no layout table"),
                        (SELF_TABLE.replace("| `pc/` | the interface | the standard library |",
                                            "| `pc/` | the interface |"), "three cells"),
                        (SELF_TABLE.replace("`pc/` | the", "pc | the"), "naming no folder")]:
        try:
            read_table(text)
            failures.append(f"a broken table ({words}) was read")
        except TableError as e:
            if words not in str(e):
                failures.append(f"a broken table: expected {words!r}, got {e}")
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        return 1
    print(f"the checker judged all {len(SELF_CASES)} includes and 3 broken tables as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
