// The terminal the POSIX stub talks to: standard input and output when both are terminals. It
// writes UTF-8 whatever the locale says, reads single keys and edited lines (line_editor.h,
// with Tab completing folders), tells the width as it changes, and turns the signals that
// concern a session (interrupt, resize, hang-up, termination, stop and continue) into events
// that a loop can wait for. Ctrl+Z gives the user's shell its terminal modes back before the
// program stops, and a continued program takes its own again and redraws.
// One object per process; everything but Wake runs on the thread that created it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace sfx::terminal {

// Events that Wait and the reads report, as flags.
enum TerminalEvent : unsigned {
  kEventWake = 1,       // Wake was called
  kEventInterrupt = 2,  // Ctrl+C (SIGINT)
  kEventResize = 4,     // the window changed size (SIGWINCH)
  kEventHangUp = 8,     // the session ends (SIGHUP, SIGTERM): nobody answers any more
  kEventContinue = 16,  // the program was stopped (Ctrl+Z) and goes on: what it showed is gone
};

// What a key read gave.
struct KeyPress {
  enum Kind { kChar, kEnter, kEscape, kInterrupt, kEnd } kind = kEnd;
  char32_t ch = 0;  // for kChar, lower-cased when ASCII
};

// What the terminal can do, from TERM: a terminal that moves its cursor on the common escape
// sequences (ANSI/VT100 and their descendants), and one that cannot or of which nothing is
// known (TERM unset, empty, "dumb", or a name outside the known families).
bool TermMovesCursor(const char* term);

class Terminal {
 public:
  // True when standard input and standard output are both terminals.
  static bool Available();

  // Takes over the signals named above until destruction, which restores them and the
  // terminal's modes.
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Columns and rows of the window (80 and 24 when the system does not tell).
  size_t Columns() const;
  size_t Rows() const;
  // Colour and bold are used: the terminal moves its cursor (TermMovesCursor), and NO_COLOR
  // is unset or empty.
  bool Colour() const { return colour_; }
  // Lines may be redrawn in place (the cursor moves up, lines are cleared); else everything is
  // written once, line after line.
  bool Redraws() const { return redraws_; }

  void Write(std::string_view utf8);
  void Write(WideStringView text) { Write(WideToUtf8(text)); }

  // From any thread: makes a Wait in progress (or the next one) return kEventWake.
  void Wake();
  // Waits until an event arrives or `timeout_ms` passes (-1: no limit); returns the events that
  // arrived since the last call, as flags.
  unsigned Wait(int timeout_ms);
  // Takes the events that arrived since the last Wait or TakeEvents without waiting.
  unsigned TakeEvents();

  // Waits for one key, without echo: Enter, Escape, a character (UTF-8 decoded), kInterrupt for
  // Ctrl+C or a hang-up, kEnd when the input has ended. Escape sequences of other keys (arrows
  // and the like) are skipped. `prompt` is written first (unless `shown`: it is on the screen
  // already), and again after the program was stopped and continued. Events other than the
  // interrupt are kept for the next Wait.
  KeyPress ReadKey(std::string_view prompt = {}, bool shown = false);

  // Reads a line: `prompt` first, `initial` already typed and editable (left, right, Home,
  // End, Backspace, Delete, Ctrl+A/E/U/K/W), Tab completing folder names (with their "/") when
  // `complete_paths`; redrawn at a width change. On a terminal that does not redraw, the line
  // is read as the system's line discipline edits it, and an empty line keeps `initial`.
  // Nothing when the input has ended or Ctrl+C was pressed (which this read consumes) or the
  // session hangs up.
  std::optional<std::string> ReadLine(const std::string& prompt, const std::string& initial,
                                      bool complete_paths);

 private:
  unsigned Drain();
  std::optional<std::string> ReadPlainLine(const std::string& prompt, const std::string& initial);

  bool colour_ = false;
  bool redraws_ = false;
  int wake_pipe_[2] = {-1, -1};
  unsigned pending_ = 0;
};

}  // namespace sfx::terminal
