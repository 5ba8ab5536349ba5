#!/usr/bin/env python3
"""The include direction of the source tree.

Reads the table of floors (src/floors.txt) and every `#include "..."` line
under src/, and fails, naming file:line, on any include the table does not
allow:

  - a folder may include the files of its own folder, and of another folder
    only that folder's one header, and only when its line of the table names
    that folder;
  - the table itself must point downwards: a folder names only folders of
    lower floors, or of its own floor in one direction only.

    include_direction.py [--src DIR] [--table FILE]   check the tree
    include_direction.py --graph [--src DIR]          which folder includes which
    include_direction.py --self-test                  the check catches what it must

Exit status 0 when everything is allowed, 1 otherwise.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SRC = os.path.normpath(os.path.join(HERE, "..", "..", "src"))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


class Folder:
    def __init__(self, name, floor, header, allowed, line):
        self.name = name
        self.floor = floor
        self.header = header
        self.allowed = allowed
        self.line = line


def read_table(path):
    """The folders of the table by name, and the errors of the table."""
    folders, errors = {}, []
    name = os.path.basename(path)
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            words = text.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) < 3 or not words[0].isdigit():
                errors.append(f"{name}:{number}: expected: floor folder header [folders...]")
                continue
            folder = Folder(words[1], int(words[0]), words[2], words[3:], number)
            if folder.name in folders:
                errors.append(f"{name}:{number}: {folder.name} is listed twice")
            if not folder.header.startswith(folder.name + "/"):
                errors.append(f"{name}:{number}: the header of {folder.name} must lie in {folder.name}/")
            folders[folder.name] = folder
    for folder in folders.values():
        for target in folder.allowed:
            where = f"{name}:{folder.line}"
            other = folders.get(target)
            if other is None:
                errors.append(f"{where}: {folder.name} names {target}, which the table does not list")
            elif other is folder:
                errors.append(f"{where}: {folder.name} names itself")
            elif other.floor > folder.floor:
                errors.append(f"{where}: {folder.name} (floor {folder.floor}) may not include "
                              f"{target} (floor {other.floor}): dependencies point downwards")
            elif other.floor == folder.floor and folder.name in other.allowed:
                errors.append(f"{where}: {folder.name} and {target} share floor {folder.floor} "
                              f"and name each other: one direction only")
    return folders, errors


def source_files(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for file in sorted(files):
            if file.endswith(SOURCE_SUFFIXES):
                path = os.path.join(root, file)
                yield os.path.relpath(path, src).replace(os.sep, "/"), path


def includes(path):
    """(line number, included path) of every #include "..." line."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, text in enumerate(f, 1):
            match = INCLUDE.match(text)
            if match:
                yield number, match.group(1)


def check_tree(src, folders):
    """The violations of the include lines under src, as file:line: text."""
    errors = []
    for relative, path in source_files(src):
        owner = relative.split("/", 1)[0] if "/" in relative else None
        if owner not in folders:
            errors.append(f"{relative}:1: the file is in no folder of the table")
            continue
        for number, included in includes(path):
            where = f"{relative}:{number}"
            if "/" not in included:
                errors.append(f'{where}: "{included}" names no folder (write "folder/file")')
                continue
            target = included.split("/", 1)[0]
            if target == owner:
                continue
            if target not in folders:
                errors.append(f'{where}: "{included}" is in {target}/, which the table does not list')
            elif target not in folders[owner].allowed:
                if folders[target].floor > folders[owner].floor:
                    direction = "upwards"
                elif owner in folders[target].allowed:
                    direction = "against the stated direction"
                else:
                    direction = "not stated in the table"
                errors.append(f'{where}: {owner} (floor {folders[owner].floor}) may not include "{included}" '
                              f"(floor {folders[target].floor}): {direction}")
            elif included != folders[target].header:
                errors.append(f'{where}: "{included}" is internal to {target}/; include {folders[target].header}')
    return errors


def graph(src, folders):
    """Which folders the files of each folder include, top floor first."""
    uses = {name: set() for name in folders}
    for relative, path in source_files(src):
        owner = relative.split("/", 1)[0]
        for _, included in includes(path):
            target = included.split("/", 1)[0]
            if owner in uses and target != owner and "/" in included:
                uses[owner].add(target)
    order = sorted(folders.values(), key=lambda f: (-f.floor, f.line))
    rank = {f.name: i for i, f in enumerate(order)}
    return [(f.name, sorted(uses[f.name], key=lambda t: rank.get(t, len(rank)))) for f in order]


def run_check(src, table):
    folders, errors = read_table(table)
    if not errors:
        errors = check_tree(src, folders)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} include{'s' if len(errors) != 1 else ''} against the floors of {table}")
        return 1
    return 0


# ---- the self-test ----------------------------------------------------------

# Each case damages a copy of the tree or of its table and names what the
# check must then report.  (file to change, line to add after its first
# include, text expected in the report)
TREE_CASES = [
    ("an upward include", "codecs/crc32.cpp", '#include "front/front.h"', "upwards"),
    ("a same-floor include against the stated direction", "crypt/cipher.cpp",
     '#include "archive/archive.h"', "against the stated direction"),
    ("the bottom floor including a neighbour", "run/run.cpp", '#include "platform/services.h"',
     "not stated in the table"),
    ("another folder's internal header", "list/list_members.cpp", '#include "codecs/inflate_impl.h"',
     "internal to codecs/"),
    ("tralex reaching into dexar's reader", "stream/tralex.cpp", '#include "archive/archive.h"',
     "not stated in the table"),
]
# (what, line of the table to change, replacement, text expected)
TABLE_CASES = [
    ("an upward arrow in the table", "2       codecs    codecs/codecs.h      format",
     "2       codecs    codecs/codecs.h      format front", "dependencies point downwards"),
    ("both directions on one floor", "3       crypt     crypt/crypt.h        codecs match platform run format",
     "3       crypt     crypt/crypt.h        archive codecs match platform run format", "one direction only"),
]


def inject_include(path, line):
    """Adds line after the first include of path; returns its line number."""
    with open(path, encoding="utf-8") as f:
        text = f.read().split("\n")
    at = next(i for i, t in enumerate(text) if INCLUDE.match(t)) + 1
    text.insert(at, line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(text))
    return at + 1


def checked(src, table):
    result = subprocess.run([sys.executable, __file__, "--src", src, "--table", table],
                            capture_output=True, text=True)
    return result.returncode, result.stdout


def self_test(src):
    failures = []
    with tempfile.TemporaryDirectory() as work:
        def fresh_copy():
            copy = os.path.join(work, "src")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(src, copy)
            return copy, os.path.join(copy, "floors.txt")

        copy, table = fresh_copy()
        status, report = checked(copy, table)
        if status != 0:
            failures.append(f"the tree as it is was refused:\n{report}")
        for what, file, line, expected in TREE_CASES:
            copy, table = fresh_copy()
            number = inject_include(os.path.join(copy, file), line)
            status, report = checked(copy, table)
            if status == 0 or f"{file}:{number}:" not in report or expected not in report:
                failures.append(f"{what} ({file}:{number}) was not reported as {expected!r}:\n{report}")
        for what, old, new, expected in TABLE_CASES:
            copy, table = fresh_copy()
            with open(table, encoding="utf-8") as f:
                text = f.read()
            if old not in text:
                failures.append(f"{what}: the table has no line {old!r}")
                continue
            with open(table, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new))
            status, report = checked(copy, table)
            if status == 0 or "floors.txt:" not in report or expected not in report:
                failures.append(f"{what} was not reported as {expected!r}:\n{report}")
    for f in failures:
        print("FAIL:", f)
    cases = 1 + len(TREE_CASES) + len(TABLE_CASES)
    print(f"{cases - len(failures)} of {cases} self-test cases behaved")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--src", default=DEFAULT_SRC, help="the source tree (default: src/)")
    parser.add_argument("--table", help="the table of floors (default: floors.txt in the source tree)")
    parser.add_argument("--graph", action="store_true", help="print which folder includes which")
    parser.add_argument("--self-test", action="store_true", help="check that violations are caught")
    options = parser.parse_args()
    table = options.table or os.path.join(options.src, "floors.txt")
    if options.self_test:
        return self_test(options.src)
    if options.graph:
        folders, errors = read_table(table)
        for name, used in graph(options.src, folders):
            print(f"{name + ':':9} {' '.join(used) if used else '-'}")
        return 0
    return run_check(options.src, table)


if __name__ == "__main__":
    sys.exit(main())
