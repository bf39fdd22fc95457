#!/usr/bin/python3
"""Installs a package on a pseudo-terminal, as a user at a terminal would, reading everything
the stub writes as fast as a terminal does (without emulating one).

Usage: pty_install.py wizard|silent <package> <folder>
  wizard: the terminal wizard in English with <folder> preset; Enter at the folder prompt,
          "n" at the run-program question, Enter (Close) on the last page
  silent: <package> --silent --dir <folder>, on the same kind of terminal
Exits with the stub's exit code."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "terminal"))
from pty_session import Session  # noqa: E402

mode, package, folder = sys.argv[1:4]
if mode == "silent":
    session = Session([package, "--silent", "--dir", folder], emulate=False)
else:
    session = Session([package, "--lang", "en", "--dir", folder], emulate=False)
    session.expect(r"> ")
    session.send("\r")
    while True:
        found = session.expect(r"\[Y/n\]|\[Enter\] Close", timeout=3600)
        if found.group(0) == b"[Y/n]":
            session.send("n")
        else:
            session.send("\r")
            break
sys.exit(session.wait(timeout=3600))
