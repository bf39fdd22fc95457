#!/usr/bin/python3
"""The terminal wizard end to end: sfxpack builds real packages, the POSIX stub runs them on a
pseudo-terminal (read through a terminal emulator), and the test types the keys a user would.

Usage: terminal_wizard_test.py <work-folder> <sfx-setup> <sfxpack>"""

import os
import random
import re
import shutil
import subprocess
import sys
import time
import traceback
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import Session  # noqa: E402

WORK, STUB, SFXPACK = (os.path.abspath(a) for a in sys.argv[1:4])
BIG_SIZE = 100_000_000  # from this size on the payload check does not pause
SMALL_FILES = 20000  # the log's lines set the pace: the test reads them slowly

# The environment of a user's terminal session, without a desktop (nothing is opened) and with
# the web service out of reach (a proxy port that refuses connections). The C locale: the
# wizard writes UTF-8 whatever the locale says.
ENV = {"TERM": "xterm", "LANG": "C", "HOME": WORK, "PATH": "/usr/bin:/bin",
       "http_proxy": "http://127.0.0.1:1"}


def build_package(name, entries, settings):
    """A package of `entries` (name -> bytes) with `settings` (key -> value)."""
    folder = os.path.join(WORK, "packages")
    os.makedirs(folder, exist_ok=True)
    archive = os.path.join(folder, name + ".zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as out:
        for entry, data in entries.items():
            out.writestr(entry, data)
    package = os.path.join(folder, name)
    command = [SFXPACK, "build", "-o", package, "--stub", STUB, "--zip", archive]
    for key, value in settings.items():
        command += ["--set", "%s=%s" % (key, value)]
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    os.chmod(package, 0o755)
    return package


def read(path):
    with open(path, "rb") as f:
        return f.read()


def bar_rows(session):
    """Rows of the screen that show a progress bar (or a piece of one)."""
    return [i for i, row in enumerate(session.lines()) if re.search(r"\[[#-]{3,}|[#-]{3,}\]", row)]


def watch_bars(session):
    """Looks at the screen before every redraw until it shows the two bars, whole, as the last
    two rows written and no piece of a bar anywhere else; none may fill its row (it would have
    wrapped). Lines written before the program heard of a resize may be left wrapped until the
    next redraw, so the first looks after a resize may fail."""

    def look():
        lines = session.lines()
        rows = bar_rows(session)
        written = [i for i, row in enumerate(lines) if row]
        return (len(rows) == 2 and rows == written[-2:] and
                all(re.match(r"\[[#-]+\] +\d+%", lines[i]) and len(lines[i]) < session.columns
                    for i in rows))

    assert session.watch_redraws(10, look), \
        "the bars never stood on the last two rows:\n" + "\n".join(session.lines())


SMALL_PAYLOAD = {"readme.txt": b"read me\n", "bin/tool.exe": b"MZ not really a program",
                 "docs/guide.txt": b"a guide\n"}
DETAILS = {"program_name": "Demo Tool", "language": "en", "details_labels": "Name;E-mail"}


def test_full_install_with_details_and_completion():
    package = build_package("details", SMALL_PAYLOAD, DETAILS)
    os.makedirs(os.path.join(WORK, "place", "target folder"))
    with open(os.path.join(WORK, "place", "target file"), "w"):
        pass  # not a folder: completion passes it over
    session = Session([package], env=ENV, cwd=WORK)
    session.expect(r"Setup - Demo Tool")
    session.expect(r"Welcome to the Demo Tool Setup Wizard")
    session.expect(r"This will install Demo Tool on your computer")
    # The terminal's own words: keys to press, not buttons to click.
    session.expect(r"Press Enter to continue, or Ctrl\+C to exit Setup")
    session.expect(r"Edit the line to choose another one")
    # The default folder is already typed: beside the package, named after the program.
    session.expect_screen(re.escape("> " + os.path.join(WORK, "packages", "Demo Tool") + "/"))
    # Ctrl+U clears the line; Tab completes the folder's name.
    session.send("\x15" + os.path.join(WORK, "place", "tar") + "\t")
    session.expect_screen(re.escape("> " + os.path.join(WORK, "place", "target folder/")) + "$")
    session.send("\r")
    session.expect(r"Registering Demo Tool")
    session.expect(r"Name: ")
    session.send("Ivan\r")
    session.expect(r"E-mail: ")
    session.send("\r")  # a field may not stay empty: asked again
    session.expect(r"E-mail: ")
    session.send("ivan@example.org\r")
    session.expect(r"Checking the package", timeout=60)
    session.expect(r"Installing Demo Tool", timeout=60)
    session.expect(r"Installation complete!")
    session.expect(re.escape("Run the installed program? [Y/n]"))
    session.send("n")
    session.expect(r"You can now open the folder")
    session.expect(r"please tell us:\s+press R")
    session.expect(r"\[o\] Open folder")
    session.send("o")
    session.expect(re.escape("Open folder: " + os.path.join(WORK, "place", "target folder")))
    session.expect(r"\[Enter\] Close")
    session.send("\r")
    assert session.wait() == 0
    target = os.path.join(WORK, "place", "target folder")
    for name, data in SMALL_PAYLOAD.items():
        assert read(os.path.join(target, name)) == data, name
    # Bold headings on a terminal that has not asked for no colour.
    assert "\x1b[1m" in session.raw.decode("utf-8", "replace")


def test_reinstall_answers_yes_to_all():
    package = build_package("details", SMALL_PAYLOAD, DETAILS)
    target = os.path.join(WORK, "place", "target folder")
    for name in SMALL_PAYLOAD:
        with open(os.path.join(target, name), "wb") as f:
            f.write(b"old")
    log = os.path.join(WORK, "logs", "wizard.log")
    session = Session([package, "--log", log, "--dir", target], env=ENV, cwd=WORK)
    session.expect_screen(re.escape("> " + target + "/"))
    session.send("\r")
    session.expect(r"Name: ")
    session.send("Ivan\r")
    session.expect(r"E-mail: ")
    session.send("x\r")
    session.expect(r"Confirm", timeout=60)
    session.expect(r"already\s+exists")
    session.expect(re.escape("[y] Yes  [n] No  [c] Cancel  [o] No to All  [a] Yes to All"))
    session.send("a")
    session.expect(r"Run the installed program\? \[Y/n\]")
    assert "Confirm" not in session.text(session.consumed), "asked again after Yes to all"
    session.send("n")
    session.expect(r"\[Enter\] Close")
    session.send("\r")
    assert session.wait() == 0
    assert session.text().count("Confirm") == 1
    for name, data in SMALL_PAYLOAD.items():
        assert read(os.path.join(target, name)) == data, name
    # The log tells the pages, the answers and what became of every file, in order.
    lines = [line.split(" ", 1)[1] for line in read(log).decode("utf-8").splitlines()]
    wanted = ["start: ", "page: welcome", "folder chosen: " + target + "/", "page: details", "details: Name: Ivan",
              "details: E-mail: x", "web check: ", "page: package check",
              "payload check: the payload matches its checksum", "page: extraction",
              "question: ", "answer: yes to all",
              "replaced: " + os.path.join(target, "bin", "tool.exe") + " (23 bytes)",
              "extraction: complete; files written: 3, kept: 0", "page: installation complete",
              "page: finish", "the installed program is not started (unchecked)",
              "end: exit code 0 (installed)"]
    at = 0
    for text in wanted:
        found = [i for i in range(at, len(lines)) if lines[i].startswith(text)]
        assert found, "no line %r after line %d of the log:\n%s" % (text, at, "\n".join(lines))
        at = found[0] + 1
    assert lines[0].endswith("terminal wizard; command line: --log %s --dir \"%s\"" % (log, target)), lines[0]


def snapshot(folder):
    """Every file under `folder` with its size."""
    return sorted((os.path.relpath(os.path.join(root, name), folder),
                   os.path.getsize(os.path.join(root, name)))
                  for root, _, files in os.walk(folder) for name in files)


def long_payload():
    random.seed(7)
    entries = {"a-big.bin": random.randbytes(BIG_SIZE)}
    for i in range(SMALL_FILES):
        entries["b/f%05d.txt" % i] = random.randbytes(200)
    return entries


def test_interrupt_during_a_long_extraction_on_a_narrow_terminal():
    entries = long_payload()
    package = build_package("long", entries, {"program_name": "Long", "language": "en"})
    target = os.path.join(WORK, "long-target")
    os.makedirs(os.path.join(target, "b"))
    old_last = os.path.join(target, "b", "f%05d.txt" % (SMALL_FILES - 1))
    with open(os.path.join(target, "a-big.bin"), "wb") as f:
        f.write(b"old big")
    with open(old_last, "wb") as f:
        f.write(b"old small")
    session = Session([package, "--dir", target], columns=40, rows=20, env=ENV, cwd=WORK)
    session.expect(r"> ")
    session.send("\r")
    session.expect(r"already\s+exists", timeout=60)
    session.send("a")
    session.expect(r"b/f000")  # the small files are being written
    watch_bars(session)
    for columns in (60, 30):  # the window is resized while the bars are drawn
        session.resize(columns)
        watch_bars(session)
    session.interrupt()
    session.expect(r"Exit Setup\? \[y/N\]")
    # Nothing is written while the question is on the screen: not a file, not a byte.
    before = snapshot(target)
    session.pump(1.5)
    assert snapshot(target) == before, "files were written while Setup asked whether to exit"
    session.send("y")
    found = session.expect(r"Installation\s+cancelled\.\s+Files\s+written:\s+(\d+);\s+none\s+of\s+them"
                           r"\s+is\s+left\s+half-written")
    assert session.wait() == 1
    written = 0
    for root, _, files in os.walk(target):
        for name in files:
            relative = os.path.relpath(os.path.join(root, name), target)
            written += read(os.path.join(root, name)) == entries.get(relative)
    assert written == int(found.group(1)), "%d files are new, the wizard says %s" % (written, found.group(1))
    # No file half-written: each is the old one or whole; nothing left under a temporary name.
    # The large first file may still be in flight when the small ones start on other workers:
    # it is then the old one, else the whole new one.
    assert read(os.path.join(target, "a-big.bin")) in (entries["a-big.bin"], b"old big")
    assert read(old_last) == b"old small", "the extraction was not stopped before the last file"
    for root, _, files in os.walk(target):
        for name in files:
            relative = os.path.relpath(os.path.join(root, name), target)
            data = read(os.path.join(root, name))
            assert relative in entries, "left behind: " + relative
            kept_old = {os.path.relpath(old_last, target): b"old small", "a-big.bin": b"old big"}
            assert data == entries[relative] or data == kept_old.get(relative), relative


def test_language_chooser_and_two_interrupts():
    package = build_package("chooser", SMALL_PAYLOAD, {"program_name": "Demo Tool"})
    session = Session([package], env=dict(ENV, NO_COLOR="1"), cwd=WORK)
    session.expect(r"Choose your language")
    session.expect(r"1\) Русский \(Russian\)")
    session.expect(r"2\) English \(English\)")
    session.expect(r"\[1\] ")  # Enter keeps the first
    session.send("99\r")  # not on the list: asked again
    session.send("2\r")
    session.expect(r"Welcome to the Demo Tool Setup Wizard")
    session.expect(r"> ")
    session.interrupt()
    session.expect(r"Cancel Setup")
    session.expect(r"Exit Setup\? \[y/N\]")
    session.send("\r")  # Enter keeps Setup going
    session.expect(r"> ")
    session.interrupt()
    session.expect(r"Exit Setup\? \[y/N\]")
    session.interrupt()  # a second Ctrl+C answers Yes
    assert session.wait() == 1
    assert not re.search(r"\x1b\[[0-9;]*m", session.raw.decode("utf-8", "replace")), \
        "colour although NO_COLOR is set"
    assert not os.path.exists(os.path.join(WORK, "packages", "Demo Tool"))


def test_dumb_terminal_gets_plain_progress_lines():
    """TERM=dumb (and a terminal of which nothing is known): no escape sequence at all, the
    folder read as a plain line (Enter keeps the one offered), and the progress as whole lines,
    at most one a second."""
    package = build_package("dumb", SMALL_PAYLOAD, {"program_name": "Dumb", "language": "en"})
    target = os.path.join(WORK, "dumb-target")
    for term in ("dumb", "unknown-terminal-9000"):
        shutil.rmtree(target, ignore_errors=True)
        session = Session([package, "--dir", target], env=dict(ENV, TERM=term), cwd=WORK)
        session.expect(re.escape("> [" + target + "/] "))
        start = time.monotonic()
        session.send("\r")
        session.expect(r"Run the installed program\? \[Y/n\]", timeout=60)
        elapsed = time.monotonic() - start
        session.send("n")
        session.expect(r"\[Enter\] Close")
        session.send("\r")
        assert session.wait() == 0, term
        raw = session.raw.decode("utf-8", "replace")
        assert "\x1b" not in raw, "%s: escape sequences: %r" % (term, re.findall(r"\x1b.{0,6}", raw)[:10])
        progress = [line for line in raw.replace("\r", "").split("\n") if re.search(r"\d+%", line)]
        assert any("100%" in line for line in progress), "%s: no final progress line:\n%s" % (term, raw)
        assert len(progress) <= elapsed + 4, "%s: %d progress lines in %.1f s:\n%s" % (
            term, len(progress), elapsed, "\n".join(progress))
        for name, data in SMALL_PAYLOAD.items():
            assert read(os.path.join(target, name)) == data, name


def test_narrow_terminal_pages_long_texts_and_wraps_legends_between_words():
    """At 40 x 12 the welcome comes a page at a time, and the finish page's legend breaks
    between its choices, never inside a word."""
    package = build_package("narrow", SMALL_PAYLOAD, {"program_name": "Narrow", "language": "en"})
    target = os.path.join(WORK, "narrow-target")
    session = Session([package, "--dir", target], columns=40, rows=12, env=ENV, cwd=WORK)
    session.expect_screen(r"-- More: press Enter --")
    assert any("Welcome to the Narrow Setup Wizard" in row for row in session.lines()), \
        "the welcome's start has scrolled away:\n" + "\n".join(session.lines())
    session.send("\r")
    session.expect(r"> ")
    session.send("\r")
    session.expect(r"Run the installed program\? \[Y/n\]", timeout=60)
    session.send("n")
    session.expect(r"Close")
    rows = session.lines()
    for choice in ("[o] Open folder", "[r] Report this content", "[Enter] Close"):
        assert any(choice in row for row in rows), "%r broken:\n%s" % (choice, "\n".join(rows))
    session.send("\r")
    assert session.wait() == 0


def expect_joined(session, text, timeout=20):
    """Waits until `text` shows on the screen, wrapped over rows or not."""
    end = time.monotonic() + timeout
    while text not in "".join(session.lines()):
        if session.status is not None or time.monotonic() > end:
            raise AssertionError("no %r on the screen:\n%s" % (text, "\n".join(session.lines())))
        session.pump(0.2)


def test_folder_line_edited_across_a_width_change():
    """The folder line is redrawn at a width change and stays editable: cursor keys, Home,
    Delete and typing after the window narrowed and widened give the folder typed."""
    package = build_package("resize", SMALL_PAYLOAD, {"program_name": "Resize", "language": "en"})
    base = os.path.join(WORK, "resize-place", "a-long-folder-name-to-wrap", "deeper")
    os.makedirs(base, exist_ok=True)
    session = Session([package, "--dir", base], env=ENV, cwd=WORK)
    expect_joined(session, "> " + base + "/")
    session.resize(30)
    session.pump(0.5)
    session.send("target")  # typed at the end, after the narrowing
    session.resize(70)
    session.pump(0.5)
    # Home, then Delete of the leading "/" and typing it again; End; a letter left of the end.
    session.send("\x1b[H\x1b[3~/\x1b[F\x1b[DX")
    expect_joined(session, "> " + base + "/targeXt")
    session.send("\r")
    session.expect(r"Run the installed program\? \[Y/n\]", timeout=60)
    session.send("n")
    session.expect(r"\[Enter\] Close")
    session.send("\r")
    assert session.wait() == 0
    assert read(os.path.join(base, "targeXt", "readme.txt")) == SMALL_PAYLOAD["readme.txt"]


def test_ctrl_z_gives_the_shell_its_terminal_back():
    """Ctrl+Z at a one-key question and at the folder prompt: the shell finds echo and line
    mode on while the wizard is stopped; continued, the wizard takes its modes again, asks
    again, and goes on."""
    package = build_package("stop", SMALL_PAYLOAD, {"program_name": "Stop", "language": "en"})
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "job_control.py")
    session = Session(["/usr/bin/python3", helper, package], env=ENV, cwd=WORK)
    session.expect(r"> ")
    session.send("\x1a")  # Ctrl+Z while the folder is edited
    session.expect(r"stopped: echo=1 icanon=1")
    session.expect(r"> ")  # the line again, still editable
    session.interrupt()
    session.expect(r"Exit Setup\? \[")
    session.send("\x1a")  # Ctrl+Z at the one-key question
    session.expect(r"stopped: echo=1 icanon=1")
    session.expect(r"Exit Setup\? \[")  # asked again
    session.send("y")
    assert session.wait() == 1


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    tests = [test_full_install_with_details_and_completion, test_reinstall_answers_yes_to_all,
             test_interrupt_during_a_long_extraction_on_a_narrow_terminal,
             test_language_chooser_and_two_interrupts,
             test_dumb_terminal_gets_plain_progress_lines,
             test_ctrl_z_gives_the_shell_its_terminal_back,
             test_narrow_terminal_pages_long_texts_and_wraps_legends_between_words,
             test_folder_line_edited_across_a_width_change]
    only = os.environ.get("TEST_FILTER")
    passed = failed = 0
    for test in tests:
        if only and only not in test.__name__:
            continue
        try:
            test()
            passed += 1
            print("ok", test.__name__, flush=True)
        except Exception:  # report every case, then fail
            failed += 1
            print("FAILED", test.__name__, flush=True)
            traceback.print_exc()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
