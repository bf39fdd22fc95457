// The terminal the POSIX stub talks to: standard input and output when both are terminals. It
// writes UTF-8 whatever the locale says, reads single keys and edited lines (libedit, with Tab
// completing folders), tells the width as it changes, and turns the signals that concern a
// session (interrupt, resize, hang-up, termination) into events that a loop can wait for.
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
};

// What a key read gave.
struct KeyPress {
  enum Kind { kChar, kEnter, kEscape, kInterrupt, kEnd } kind = kEnd;
  char32_t ch = 0;  // for kChar, lower-cased when ASCII
};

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

  // Columns of the window (80 when the system does not tell).
  size_t Columns() const;
  // Colour and bold are used: the output is a terminal, NO_COLOR is unset or empty, and TERM is
  // not "dumb".
  bool Colour() const { return colour_; }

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
  // and the like) are skipped. Events other than the interrupt are kept for the next Wait.
  KeyPress ReadKey();

  // Reads a line with libedit: `prompt` first, `initial` already typed and editable, Tab
  // completing folder names (with their "/") when `complete_paths`. Nothing when the input has
  // ended or Ctrl+C was pressed (which this read consumes) or the session hangs up.
  std::optional<std::string> ReadLine(const std::string& prompt, const std::string& initial,
                                      bool complete_paths);

 private:
  unsigned Drain();

  bool colour_ = false;
  int wake_pipe_[2] = {-1, -1};
  unsigned pending_ = 0;
};

}  // namespace sfx::terminal
