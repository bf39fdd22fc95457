#!/usr/bin/python3
"""A shell's job control in miniature, for the Ctrl+Z test: runs a program as the terminal's
foreground job; when it stops, takes the terminal back, writes "stopped: echo=E icanon=I" (the
terminal's modes as the shell finds them), then puts the job in the foreground again and
continues it, as "fg" does. Ends with the program's exit code.

Usage: job_control.py <program> [arguments...]"""

import os
import signal
import sys
import termios
import time


def main():
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execv(sys.argv[1], sys.argv[1:])
    os.setpgid(pid, pid)
    os.tcsetpgrp(0, pid)
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            lflag = termios.tcgetattr(0)[3]
            sys.stdout.write("\r\nstopped: echo=%d icanon=%d\r\n" % (
                bool(lflag & termios.ECHO), bool(lflag & termios.ICANON)))
            sys.stdout.flush()
            time.sleep(0.3)
            os.tcsetpgrp(0, pid)
            os.killpg(pid, signal.SIGCONT)
            continue
        return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
