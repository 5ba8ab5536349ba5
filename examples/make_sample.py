#!/usr/bin/env python3
"""Rebuilds examples/sample.zip, the small archive the README's first command
lists and tests: a few text files, one stored and the others deflated, with
an archive comment.  Fixed dates keep the file byte-for-byte reproducible."""
import os
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
import zipwriter  # noqa: E402

MEMBERS = [
    ("README.txt", zipfile.ZIP_DEFLATED,
     b"Dexar sample archive.\n\nList it with 'dexar -l sample.zip', test it with "
     b"'dexar -t sample.zip'\nand print a member with 'dexar -p sample.zip README.txt'.\n"),
    ("docs/formats.txt", zipfile.ZIP_DEFLATED,
     b"".join(b"Line %d of a small text that compresses well.\n" % i for i in range(1, 201))),
    ("docs/stored.txt", zipfile.ZIP_STORED, b"This member is stored without compression.\n"),
]


def main():
    path = os.path.join(HERE, "sample.zip")
    with zipfile.ZipFile(path, "w") as z:
        z.comment = b"Dexar example archive"
        for name, method, data in MEMBERS:
            info = zipwriter.python_entry(name, (1994, 8, 28, 13, 5, 0))
            info.compress_type = method
            info.external_attr = 0o100644 << 16
            z.writestr(info, data)


if __name__ == "__main__":
    main()
