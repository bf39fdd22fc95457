#!/usr/bin/python3
"""Reads a trace of a program's file calls and reports every access to a temporary folder and
every library loaded from outside the system's own folders.

  trace_check.py strace <trace> --work <folder> [--temp <folder>]...
      a trace written by `strace -f -y -e trace=file` of a POSIX program started in <folder>
  trace_check.py wine <trace> --work <folder> --program <windows path> [--temp <folder>]...
      a Wine trace with the channels file and loaddll (WINEDEBUG=+file,+loaddll)
  trace_check.py --self-test

The temporary folders are those named by --temp (the test gives the program a TMPDIR of its
own), the system's (/tmp, /var/tmp, /dev/shm) and, under Wine, the Windows ones (each user's
AppData\\Local\\Temp and Temp, and the Windows folder's Temp) and Z:\\ of the Unix ones. The work
folder, where the test keeps the package and installs it, may sit below a system temporary
folder: it and the folders on the way to it are not counted (the program walks up the
destination's path to make its folders). Libraries: on POSIX from /lib, /lib64, /usr/lib or
/usr/lib64; under Wine from System32, or the version 6 common controls from the Windows
side-by-side store, where the system itself keeps them. Exits 1 with one line per finding."""

import os
import re
import sys

SYSTEM_TEMP = ("/tmp", "/var/tmp", "/dev/shm")
SYSTEM_LIBRARIES = ("/lib", "/lib64", "/usr/lib", "/usr/lib64")
WINDOWS_TEMP = (re.compile(r"^c:\\users\\[^\\]+\\appdata\\local\\temp(\\|$)"),
                re.compile(r"^c:\\users\\[^\\]+\\temp(\\|$)"),
                re.compile(r"^c:\\windows\\temp(\\|$)"))
WINDOWS_LIBRARIES = ("c:\\windows\\system32\\",
                     "c:\\windows\\winsxs\\amd64_microsoft.windows.common-controls_")

STRACE_STRING = re.compile(r'(?:(AT_FDCWD|\d+)<([^>]*)>,\s*)?"((?:[^"\\]|\\.)*)"')
STRACE_FD_PATH = re.compile(r"<(/[^>]*)>")
STRACE_EXECVE = re.compile(r'^\d+\s+execve\(.*\)\s+=\s+0')
STRACE_CHDIR = re.compile(r'^\d+\s+chdir\("((?:[^"\\]|\\.)*)"\)\s+=\s+0')
STRACE_LIBRARY = re.compile(r'^\d+\s+open(?:at)?\(.*"((?:[^"\\]|\\.)*\.so(?:\.[0-9.]+)?)",'
                            r'.*\)\s+=\s+\d+(?:<([^>]*)>)?')
WINE_STRING = re.compile(r'L"((?:[^"\\]|\\.)*)"')
WINE_PID = re.compile(r"^([0-9a-f]{4,8}):[0-9a-f]{4,8}:")
WINE_LOADED = re.compile(r':trace:loaddll:\w+ Loaded L"((?:[^"\\]|\\.)*)"')


def unescape_strace(text):
    """strace writes \\\\, \\", \\n and the like, and \\xNN for other bytes."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x" and i + 3 < len(text):
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"n": b"\n", "t": b"\t", "r": b"\r", "v": b"\v", "f": b"\f"}.get(
                n, n.encode())
            i += 2
            continue
        out += c.encode()
        i += 1
    return out.decode("utf-8", "surrogateescape")


def unescape_wine(text):
    """Wine writes \\\\, \\" and \\xNNNN for characters outside ASCII."""
    return re.sub(r"\\x([0-9a-fA-F]{4})|\\(.)",
                  lambda m: chr(int(m.group(1), 16)) if m.group(1) else
                  {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(2), m.group(2)), text)


def below(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


class Rules:
    def __init__(self, work, temps):
        self.work = os.path.normpath(work)
        self.temps = [os.path.normpath(t) for t in temps]

    def temporary(self, path):
        """Whether the absolute POSIX `path` is in a temporary folder, as the module says."""
        path = os.path.normpath(path)
        if any(below(path, t) for t in self.temps):
            return True
        if below(path, self.work) or below(self.work, path):
            return False
        return any(below(path, t) for t in SYSTEM_TEMP)


def check_strace(lines, rules):
    if not any(STRACE_EXECVE.match(line) for line in lines):
        return ["the trace shows no program started (strace -f -e trace=file)"]
    findings = []
    cwd = rules.work
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        paths = [m.group(1) for m in STRACE_FD_PATH.finditer(line)]
        for m in STRACE_STRING.finditer(line):
            name = unescape_strace(m.group(3))
            if not name:
                continue
            base = m.group(2) if m.group(2) and m.group(2).startswith("/") else cwd
            paths.append(name if name.startswith("/") else os.path.join(base, name))
        for path in paths:
            if rules.temporary(path):
                findings.append("line %d: a temporary folder (%s): %s" % (number, path, line))
                break
        library = STRACE_LIBRARY.match(line)
        if library:
            opened = library.group(2) or unescape_strace(library.group(1))
            if not any(below(os.path.normpath(opened), d) for d in SYSTEM_LIBRARIES):
                findings.append("line %d: a library from %s: %s" % (number, opened, line))
        moved = STRACE_CHDIR.match(line)
        if moved:
            cwd = os.path.normpath(os.path.join(cwd, unescape_strace(moved.group(1))))
    return findings


def windows_path(name):
    """The absolute Windows path a Wine name stands for (NT prefixes removed), or None."""
    for prefix in ("\\??\\", "\\\\?\\"):
        if name.startswith(prefix):
            name = name[len(prefix):]
    if not re.match(r"^[A-Za-z]:(\\|$)", name):
        return None
    parts = []
    for part in name[3:].split("\\"):
        if part in ("", "."):
            continue
        if part == "..":
            if parts:
                parts.pop()
            continue
        parts.append(part)
    return name[:2] + "\\" + "\\".join(parts)


def windows_temporary(path, rules):
    folded = path.lower()
    if any(p.match(folded) for p in WINDOWS_TEMP):
        return True
    if folded.startswith("z:"):  # the Unix file system
        return rules.temporary("/" + path[3:].replace("\\", "/"))
    return False


def check_wine(lines, rules, program):
    """Only the lines of the program's own processes count (Wine's helpers may trace too): the
    trace must have been written with +pid, and show the program being loaded."""
    findings = []
    program = program.lower()
    pids = set()
    for line in lines:
        loaded = WINE_LOADED.search(line)
        if loaded and WINE_PID.match(line):
            path = windows_path(unescape_wine(loaded.group(1))) or ""
            if path.lower() == program:
                pids.add(WINE_PID.match(line).group(1))
    if not pids:
        return ["the trace does not show %s being loaded (+pid and +loaddll)" % program]
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        pid = WINE_PID.match(line)
        if not pid or pid.group(1) not in pids:
            continue
        loaded = WINE_LOADED.search(line)
        if loaded:
            path = windows_path(unescape_wine(loaded.group(1))) or loaded.group(1)
            folded = path.lower()
            if folded != program and not folded.startswith(WINDOWS_LIBRARIES):
                findings.append("line %d: a library from %s: %s" % (number, path, line))
            continue
        if ":trace:file:" not in line:
            continue
        for m in WINE_STRING.finditer(line):
            path = windows_path(unescape_wine(m.group(1)))
            if path and windows_temporary(path, rules):
                findings.append("line %d: a temporary folder (%s): %s" % (number, path, line))
                break
    return findings


def self_test():
    """Known lines of both formats, each with what it must give."""
    rules = Rules("/b/work", ["/b/own-tmp"])
    strace = [
        ('1 openat(AT_FDCWD</b/work>, "/b/work/out/a.txt.sfx01.tmp", O_WRONLY) = 5</b/work/out/a>',
         False),
        ('1 newfstatat(AT_FDCWD</b/work>, "/tmp/x", 0x7f, 0) = -1 ENOENT (No such file)', True),
        ('1 openat(3</tmp>, "x", O_RDONLY) = -1 ENOENT (No such file or directory)', True),
        ('1 mkdir("/b/own-tmp/sfx", 0777) = 0', True),
        ('1 newfstatat(AT_FDCWD</b/work>, "/var/tmp", {st_mode=S_IFDIR}, 0) = 0', True),
        ('1 unlink("relative") = 0', False),
        ('1 newfstatat(AT_FDCWD</b/work>, "/b", {st_mode=S_IFDIR}, 0) = 0', False),
        ('1 openat(AT_FDCWD</b/work>, "/lib/x86_64-linux-gnu/libc.so.6", O_RDONLY) = '
         '3</usr/lib/x86_64-linux-gnu/libc.so.6>', False),
        ('1 openat(AT_FDCWD</b/work>, "/b/work/libevil.so", O_RDONLY) = 3</b/work/libevil.so>',
         True),
        ('1 openat(AT_FDCWD</b/work>, "/b/work/libmissing.so", O_RDONLY) = -1 ENOENT', False),
        ('1 rename("/b/work/\\x74mp", "/tmp/\\x61") = 0', True),
    ]
    wine = [
        ('0130:0134:trace:file:nt_to_unix_file_name_no_root L"\\\\??\\\\C:\\\\windows\\\\system32'
         '\\\\kernel32.dll" -> "/p/dosdevices/c:/windows/system32/kernel32.dll"', False),
        ('0130:0134:trace:file:NtCreateFile handle=0x1 name=L"\\\\??\\\\C:\\\\users\\\\root\\\\'
         'AppData\\\\Local\\\\Temp\\\\x.dll" objattr=00000040', True),
        ('0130:0134:trace:file:GetTempPathW L"C:\\\\windows\\\\TEMP\\\\"', True),
        ('0130:0134:trace:file:CreateFileW L"Z:\\\\tmp\\\\probe" GENERIC_READ', True),
        ('0130:0134:trace:file:CreateFileW L"Z:\\\\b\\\\work\\\\out\\\\a.txt" GENERIC_WRITE',
         False),
        ('0130:0134:trace:file:CreateFileW L"C:\\\\users\\\\root\\\\AppData\\\\Local\\\\Microsoft'
         '\\\\Windows\\\\INetCache" 0', False),
        ('0130:0134:trace:loaddll:build_module Loaded L"C:\\\\windows\\\\system32\\\\user32.dll"'
         ' at 0000000000000000: builtin', False),
        ('0130:0134:trace:loaddll:build_module Loaded L"Z:\\\\b\\\\work\\\\setup.exe" at 0: native',
         False),
        ('0130:0134:trace:loaddll:build_module Loaded L"Z:\\\\b\\\\work\\\\version.dll" at 0: '
         'native', True),
    ]
    # Each line after the start of the program; a helper's line, and traces that do not show
    # the program at all, are findings only in the second case.
    started = '1 execve("/b/work/setup", ["/b/work/setup"], 0x7ffd /* 9 vars */) = 0'
    loaded = ('0130:0134:trace:loaddll:build_module Loaded L"Z:\\\\b\\\\work\\\\setup.exe" at 0:'
              ' native')
    helper = '0200:0204:trace:file:CreateFileW L"C:\\\\windows\\\\temp\\\\x" GENERIC_READ'
    program = "Z:\\b\\work\\setup.exe"
    failed = 0
    for line, bad in strace:
        if bool(check_strace([started, line], rules)) != bad:
            print("self-test: strace line %s: %r" % ("missed" if bad else "flagged", line))
            failed += 1
    for line, bad in wine + [(helper, False)]:
        if bool(check_wine([loaded, line], rules, program)) != bad:
            print("self-test: Wine line %s: %r" % ("missed" if bad else "flagged", line))
            failed += 1
    if not check_strace([strace[0][0]], rules) or not check_wine([helper], rules, program):
        print("self-test: a trace without the program passed")
        failed += 1
    return failed


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    kind, trace = argv[1], argv[2]
    options = {"--work": [], "--temp": [], "--program": []}
    rest = argv[3:]
    while rest:
        options[rest[0]].append(rest[1])
        rest = rest[2:]
    rules = Rules(options["--work"][0], options["--temp"])
    with open(trace, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.readlines()
    if kind == "strace":
        findings = check_strace(lines, rules)
    else:
        findings = check_wine(lines, rules, options["--program"][0])
    for finding in findings:
        print(finding[:600])
    print("%s: %d lines, %d findings" % (trace, len(lines), len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
