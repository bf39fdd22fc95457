"""A program run on a pseudo-terminal: what it writes goes to a terminal emulator (pyte), and
keys are typed into it. Used by the terminal wizard's tests and by the extraction benchmark."""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time

import pyte

# Escape sequences and the carriage returns of redrawn lines, for matching text as it scrolled.
_ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]")


class Session:
    def __init__(self, argv, columns=80, rows=24, env=None, cwd=None, emulate=True):
        self.columns, self.rows = columns, rows
        self.emulate = emulate
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()     # everything written
        self.output = bytearray()  # the same with escape sequences stripped
        self.consumed = 0          # where the next expect starts looking
        self.status = None
        pid, fd = pty.fork()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                if cwd:
                    os.chdir(cwd)
                os.execve(argv[0], argv, env if env is not None else os.environ)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd

    def _read(self, timeout, size=65536, before=None, look=None):
        """Reads what is there (waiting up to `timeout`) and feeds it to the screen. With
        `before` and `look`: `look()` is called each time the screen shows what came before an
        occurrence of `before`; the result is whether any call returned true."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.fd, size)
        except OSError:  # EIO: the program has ended and the terminal is closed
            data = b""
        if not data:
            self._reap(block=True)
            return False
        seen = False
        pieces = data.split(before) if before else [data]
        for i, piece in enumerate(pieces):
            if i > 0:
                seen = look() or seen
                piece = before + piece
            if self.emulate:
                self.stream.feed(piece)
        if self.emulate:
            self.raw += data
        self.output += _ESCAPES.sub(b"", data)
        return seen if before else True

    def _reap(self, block):
        if self.status is None:
            pid, status = os.waitpid(self.pid, 0 if block else os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)

    def pump(self, seconds):
        """Reads what the program writes for `seconds`."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.status is None:
            self._read(max(0.0, end - time.monotonic()))

    def watch_redraws(self, seconds, look, marker=b"\r\x1b["):
        """Reads like a slow terminal (the program's writes wait, and so does its work) and
        calls `look()` each time the screen is complete up to the start of a redraw (`marker`),
        that is as the user sees it between two redraws, until `look()` returns true or
        `seconds` pass. Returns whether it did."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.status is None:
            if self._read(0.02, 512, marker, look):
                return True
            time.sleep(0.02)
        return False

    def expect(self, pattern, timeout=60):
        """Waits until `pattern` (a regex on the text written since the last match) appears;
        returns the match. Fails with the text seen so far."""
        regex = re.compile(pattern.encode() if isinstance(pattern, str) else pattern)
        end = time.monotonic() + timeout
        while True:
            found = regex.search(self.output, self.consumed)
            if found:
                self.consumed = found.end()
                return found
            if self.status is not None or time.monotonic() > end:
                tail = bytes(self.output[self.consumed:])[-1500:].decode("utf-8", "replace")
                raise AssertionError("no %r in the output (exit %s); it ends with:\n%s"
                                     % (pattern, self.status, tail))
            self._read(min(0.5, max(0.0, end - time.monotonic())))

    def expect_screen(self, pattern, timeout=30):
        """Waits until a row of the screen matches `pattern` (for lines edited in place, whose
        output is not plain text); returns the row."""
        regex = re.compile(pattern)
        end = time.monotonic() + timeout
        while True:
            for row in self.lines():
                if regex.search(row):
                    return row
            if self.status is not None or time.monotonic() > end:
                raise AssertionError("no %r on the screen:\n%s" % (pattern, "\n".join(self.lines())))
            self._read(0.2)

    def send(self, keys):
        os.write(self.fd, keys.encode() if isinstance(keys, str) else keys)

    def resize(self, columns, rows=None):
        """Changes the terminal's size as a terminal window does (the program gets SIGWINCH)."""
        rows = rows or self.rows
        self.columns, self.rows = columns, rows
        self.screen.resize(rows, columns)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def interrupt(self):
        """Ctrl+C as typed: the terminal turns it into SIGINT."""
        self.send(b"\x03")

    def wait(self, timeout=120):
        """Reads until the program ends; returns its exit code."""
        end = time.monotonic() + timeout
        while self.status is None:
            if time.monotonic() > end:
                os.kill(self.pid, signal.SIGKILL)
                self._reap(block=True)
                raise AssertionError("the program did not end within %d s" % timeout)
            self._read(0.5)
            self._reap(block=False)
        # What was still buffered in the terminal.
        while self._read(0):
            pass
        os.close(self.fd)
        return self.status

    def lines(self):
        """The screen as it shows now, one string per row, trailing blanks removed."""
        return [line.rstrip() for line in self.screen.display]

    def text(self, start=0):
        return bytes(self.output[start:]).decode("utf-8", "replace")
