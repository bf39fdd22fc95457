#!/usr/bin/python3
"""No temporary folder, ever: whole installations traced call by call, failing on any access to
a temporary folder and on a library loaded from anywhere but the system's own folders (the
rules are trace_check.py's).

POSIX stub: `strace -f -y -e trace=file` of an unattended installation (into a new folder, then
over the files it made, with an install log) and of the terminal wizard driven on a
pseudo-terminal. Windows stub: Wine's own trace of its file calls and loaded DLLs (WINEDEBUG
+file and +loaddll) of the same unattended installations; the same run's trace of the calls
into Windows (+relay) shows the RedirectionGuard policy asked for, or skipped where the system
lacks the function. (The Windows wizard is traced by tests/ui/trace_wizard_test.sh.)

Usage: no_temp_test.py <work-folder> <sfx-setup> <sfxpack> [--wine <wine-run.sh>]
With --wine, sfx-setup and sfxpack are Windows programs run under Wine."""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "terminal"))
import trace_check  # noqa: E402

WORK = os.path.abspath(sys.argv[1])
STUB, SFXPACK = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
WINE = os.path.abspath(sys.argv[5]) if sys.argv[4:5] == ["--wine"] else None
# The POSIX program's TMPDIR, TMP and TEMP: it must stay unused. (Wine keeps its own TMPDIR,
# where it finds the prefix's server; the Windows program's temporary folders are the prefix's.)
OWN_TMP = os.path.join(WORK, "tmp")

# The web service is out of reach (a proxy port that refuses connections), so the check fails
# at once and the installation goes on, as it does for a user without the network.
ENV = dict(os.environ, LANG="C", TERM="xterm", http_proxy="http://127.0.0.1:1")
if not WINE:
    ENV.update(TMPDIR=OWN_TMP, TMP=OWN_TMP, TEMP=OWN_TMP, HOME=WORK)
ENV.pop("NO_COLOR", None)
# LeakSanitizer stops the program with ptrace, which strace already holds; the sanitizer
# build's leaks are the other tests' to find.
ENV["ASAN_OPTIONS"] = "detect_leaks=0:" + os.environ.get("ASAN_OPTIONS", "")

PAYLOAD = {"readme.txt": b"read me\n", "bin/tool.exe": b"MZ not really a program",
           "docs/deep/guide.txt": b"a guide\n" * 1000}

failures = []


def fail(text):
    failures.append(text)
    print("FAILED " + text, flush=True)


def windows(path):
    return "Z:" + path.replace("/", "\\")


def stub_path(path):
    return windows(path) if WINE else path


def build_package():
    payload = os.path.join(WORK, "payload")
    for name, data in PAYLOAD.items():
        os.makedirs(os.path.dirname(os.path.join(payload, name)), exist_ok=True)
        with open(os.path.join(payload, name), "wb") as f:
            f.write(data)
    package = os.path.join(WORK, "packages", "setup" + (".exe" if WINE else ""))
    os.makedirs(os.path.dirname(package))
    runner = [WINE] if WINE else []
    subprocess.run(runner + [SFXPACK, "build", "-o", stub_path(package), "--stub",
                             stub_path(STUB), "--payload", stub_path(payload), "--set",
                             "program_name=Demo Tool", "--set", "language=en", "--quiet"],
                   check=True, env=ENV, cwd=WORK)
    return package


def installed(folder):
    for name, data in PAYLOAD.items():
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or open(path, "rb").read() != data:
            return False
    return True


def check(kind, trace, program=None):
    rules = trace_check.Rules(WORK, [OWN_TMP])
    with open(trace, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.readlines()
    if kind == "strace":
        findings = trace_check.check_strace(lines, rules)
    else:
        findings = trace_check.check_wine(lines, rules, windows(program))
    for finding in findings[:20]:
        print("  " + finding[:400])
    print("%s: %d lines traced, %d findings" % (os.path.basename(trace), len(lines),
                                                len(findings)), flush=True)
    if findings:
        fail("%s: %d findings" % (trace, len(findings)))
    return lines


def unattended_native(package):
    out = os.path.join(WORK, "installed unattended")
    for run in ("new", "again"):
        trace = os.path.join(WORK, "trace-unattended-%s.txt" % run)
        code = subprocess.run(["strace", "-f", "-y", "-qq", "-s", "4096", "-e", "trace=file", "-o", trace,
                               package, "--silent", "--log", os.path.join(WORK, "install.log"),
                               "--dir", out], env=ENV, cwd=WORK, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode
        if code != 0 or not installed(out):
            fail("unattended (%s): exit %d, files installed: %s" % (run, code, installed(out)))
        check("strace", trace)


def wizard_native(package):
    from pty_session import Session
    trace = os.path.join(WORK, "trace-wizard.txt")
    session = Session(["/usr/bin/strace", "-f", "-y", "-qq", "-s", "4096", "-e", "trace=file",
                       "-o", trace,
                       package], env=ENV, cwd=WORK)
    target = os.path.join(WORK, "packages", "Demo Tool")
    try:
        session.expect(r"Welcome to the Demo Tool Setup Wizard")
        session.expect_screen(re.escape("> " + target + "/"))
        session.send("\r")
        session.expect(r"Installing Demo Tool", timeout=60)
        session.expect(r"Run the installed program\? \[Y/n\]", timeout=60)
        session.send("n")
        session.expect(r"\[Enter\] Close")
        session.send("\r")
        code = session.wait()
    except AssertionError as error:
        fail("the terminal wizard: %s" % error)
        return
    if code != 0 or not installed(target):
        fail("the terminal wizard: exit %d, files installed: %s" % (code, installed(target)))
    check("strace", trace)


def redirection_guard(lines):
    """The lookup of SetProcessMitigationPolicy and, when the system has it, the call asking
    for the redirection trust policy (16), as +relay shows them."""
    lookup = next((i for i, line in enumerate(lines)
                   if re.search(r'Call KERNEL32\.GetProcAddress\(.*"SetProcessMitigationPolicy"\)',
                                line)), None)
    if lookup is None:
        fail("RedirectionGuard: the stub never looked SetProcessMitigationPolicy up")
        return
    thread, back = re.match(r"^([0-9a-f:]+):Call", lines[lookup]).group(1), \
        re.search(r"ret=([0-9a-f]+)", lines[lookup]).group(1)
    answer = next((re.search(r"retval=([0-9a-f]+)", line).group(1) for line in lines[lookup:]
                   if line.startswith(thread + ":Ret  KERNEL32.GetProcAddress()") and
                   "ret=" + back in line), None)
    calls = [line for line in lines if "Call KERNEL32.SetProcessMitigationPolicy(" in line]
    if answer is None:
        fail("RedirectionGuard: no answer to the lookup in the trace")
    elif int(answer, 16) == 0:
        print("RedirectionGuard: this system lacks SetProcessMitigationPolicy; skipped")
        if calls:
            fail("RedirectionGuard: called although the lookup found nothing")
    elif not calls or not re.search(r"SetProcessMitigationPolicy\(00000010,[0-9a-f]+,00000004\)",
                                    calls[0]):
        fail("RedirectionGuard: not asked for (policy 16, 4 bytes): %s" % calls[:1])
    else:
        result = next((re.search(r"retval=([0-9a-f]+)", line).group(1) for line in lines
                       if "Ret  KERNEL32.SetProcessMitigationPolicy()" in line), "none")
        print("RedirectionGuard: asked for (policy 16, 4 bytes); the system answered %s "
              "(0: refused, and the installation went on)" % result)


def unattended_wine(package):
    out = os.path.join(WORK, "installed unattended")
    env = dict(ENV, WINEDEBUG="+pid,+file,+loaddll,+relay")
    for run in ("new", "again"):
        trace = os.path.join(WORK, "trace-unattended-%s.txt" % run)
        with open(trace, "wb") as err:
            code = subprocess.run([WINE, package, "/S", "/LOG=" + windows(WORK + "/install.log"),
                                   "/D=" + windows(out)], env=env, cwd=WORK,
                                  stdout=subprocess.DEVNULL, stderr=err).returncode
        if code != 0 or not installed(out):
            fail("unattended (%s): exit %d, files installed: %s" % (run, code, installed(out)))
        lines = check("wine", trace, package)
        if run == "new":
            redirection_guard(lines)


def main():
    if trace_check.self_test():
        fail("the trace checker's self-test")
        return 1
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(OWN_TMP)
    package = build_package()
    if WINE:
        unattended_wine(package)
    else:
        unattended_native(package)
        wizard_native(package)
    if os.listdir(OWN_TMP):
        fail("the program's temporary folder holds %s" % os.listdir(OWN_TMP))
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
