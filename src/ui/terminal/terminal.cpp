#include "ui/terminal/terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not <csignal>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/terminal/display_text.h"
#include "ui/terminal/line_editor.h"

namespace sfx::terminal {
namespace {

std::atomic<unsigned> gEvents{0};
std::atomic<int> gWakeFd{-1};
static_assert(std::atomic<unsigned>::is_always_lock_free, "flags are set from signal handlers");

constexpr int kSignals[] = {SIGINT, SIGWINCH, SIGHUP, SIGTERM, SIGTSTP, SIGCONT};
struct sigaction gPrevious[sizeof(kSignals) / sizeof(kSignals[0])];

// The modes the terminal had when the program took it (the user's shell's), and the ones it
// uses for single keys while gOwnModesActive: the stop and continue handlers swap them.
termios gShellModes{};
bool gHaveShellModes = false;
termios gOwnModes{};
std::atomic<bool> gOwnModesActive{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in signal handlers");

void Notify(unsigned event) {
  gEvents.fetch_or(event);
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    const int saved = errno;
    (void)!::write(fd, &byte, 1);  // a full pipe already wakes the reader
    errno = saved;
  }
}

extern "C" void OnSignal(int signal_number);

void InstallHandler(int signal_number, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns, so the loop sees the event
  ::sigaction(signal_number, &action, previous);
}

// Ctrl+Z: the shell gets its modes back (echo, lines), then the program stops as it would
// have without the handler. When it is continued, it goes on here: its own modes again, and
// the loop is told to redraw what the shell has written over.
void StopProgram() {
  if (gOwnModesActive.load() && gHaveShellModes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gShellModes);
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::kill(::getpid(), SIGTSTP);
  // Continued (or never stopped: the system drops Ctrl+Z for a program without a shell).
  InstallHandler(SIGTSTP, nullptr);
}

extern "C" void OnSignal(int signal_number) {
  const int saved = errno;
  switch (signal_number) {
    case SIGINT: Notify(kEventInterrupt); break;
    case SIGWINCH: Notify(kEventResize); break;
    case SIGTSTP: StopProgram(); [[fallthrough]];
    case SIGCONT:
      if (gOwnModesActive.load()) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gOwnModes);
      Notify(kEventContinue | kEventResize);
      break;
    default: Notify(kEventHangUp); break;
  }
  errno = saved;
}

// Terminal modes for single keys and the line editor: no line buffering and no echo; Ctrl+C
// still raises SIGINT and Ctrl+Z SIGTSTP.
class KeyMode {
 public:
  KeyMode() {
    if (!gHaveShellModes) return;
    gOwnModes = gShellModes;
    gOwnModes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    gOwnModes.c_cc[VMIN] = 1;
    gOwnModes.c_cc[VTIME] = 0;
    gOwnModesActive = true;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gOwnModes);
  }
  ~KeyMode() {
    if (!gHaveShellModes) return;
    gOwnModesActive = false;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gShellModes);
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;
};

// Waits for input on standard input or the wake pipe; true when standard input is readable.
// `timeout_ms` -1 waits without limit. False on a wake-up (the pipe is emptied; the events stay
// in gEvents), a signal or the timeout.
bool PollInput(int wake_fd, int timeout_ms) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const int ready = ::poll(fds, 2, timeout_ms);
  if (ready <= 0) return false;
  if (fds[1].revents != 0) {
    char buffer[64];
    while (::read(wake_fd, buffer, sizeof(buffer)) > 0) {
    }
    return false;
  }
  return fds[0].revents != 0;
}

// One byte of input that is there within `timeout_ms`.
std::optional<unsigned char> NextByte(int wake_fd, int timeout_ms) {
  unsigned char byte = 0;
  if (!PollInput(wake_fd, timeout_ms) || ::read(STDIN_FILENO, &byte, 1) != 1) return std::nullopt;
  return byte;
}

// A key as the line editor and the one-key questions read it.
struct InputKey {
  enum Kind {
    kNone,  // woken by an event, or a key of no meaning here (skipped)
    kChar,
    kControl,  // ch: the letter, Ctrl+A = 'a'
    kEnter,
    kTab,
    kEscape,
    kBackspace,
    kDelete,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kClosed,  // the input has ended
  } kind = kNone;
  char32_t ch = 0;
};

// The key of an escape sequence after its ESC (CSI "ESC [" or SS3 "ESC O").
InputKey ReadEscapeSequence(int wake_fd) {
  const std::optional<unsigned char> introducer = NextByte(wake_fd, 30);
  if (!introducer) return InputKey{InputKey::kEscape, 0};
  if (*introducer != '[' && *introducer != 'O') return InputKey{};  // Alt and a key: skipped
  std::string parameters;
  while (true) {
    const std::optional<unsigned char> byte = NextByte(wake_fd, 30);
    if (!byte) return InputKey{};
    if (*byte >= 0x30 && *byte <= 0x3F && parameters.size() < 16) {
      parameters.push_back(static_cast<char>(*byte));
      continue;
    }
    const std::string first = parameters.substr(0, parameters.find(';'));
    switch (*byte) {
      case 'C': return InputKey{InputKey::kRight, 0};
      case 'D': return InputKey{InputKey::kLeft, 0};
      case 'H': return InputKey{InputKey::kHome, 0};
      case 'F': return InputKey{InputKey::kEnd, 0};
      case '~':
        if (first == "1" || first == "7") return InputKey{InputKey::kHome, 0};
        if (first == "4" || first == "8") return InputKey{InputKey::kEnd, 0};
        if (first == "3") return InputKey{InputKey::kDelete, 0};
        return InputKey{};
      default: return InputKey{};  // arrows up and down, function keys: nothing here
    }
  }
}

// Reads one key; kNone when woken by an event before one came.
InputKey ReadInputKey(int wake_fd) {
  if (!PollInput(wake_fd, -1)) return InputKey{};
  unsigned char byte = 0;
  const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return InputKey{};
  if (got <= 0) return InputKey{InputKey::kClosed, 0};
  switch (byte) {
    case '\r':
    case '\n': return InputKey{InputKey::kEnter, 0};
    case '\t': return InputKey{InputKey::kTab, 0};
    case 0x7F:
    case 0x08: return InputKey{InputKey::kBackspace, 0};
    case 0x1B: return ReadEscapeSequence(wake_fd);
    default: break;
  }
  if (byte < 0x20) return InputKey{InputKey::kControl, static_cast<char32_t>('a' + byte - 1)};
  int more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  char32_t c = more > 0 ? byte & (0x3F >> more) : byte;
  while (more-- > 0) {
    const std::optional<unsigned char> next = NextByte(wake_fd, 50);
    if (!next) break;
    c = (c << 6) | (*next & 0x3F);
  }
  return InputKey{InputKey::kChar, c};
}

// Tab completion for the folder prompt offers folders only (as the window's folder dialog
// does), each with its separator, so that completing goes on into it.
std::vector<std::string> FolderCandidates(const std::string& typed) {
  std::vector<std::string> matches;
  const size_t slash = typed.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : typed.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? typed : typed.substr(slash + 1);
  std::string listed = folder.empty() ? std::string(".") : folder;
  if (listed.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    if (home != nullptr) listed = home + listed.substr(1);
  }
  DIR* dir = ::opendir(listed.c_str());
  if (dir == nullptr) return matches;
  std::string candidate = listed + "/";
  const size_t listed_length = candidate.size();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name[0] == '.' && (prefix.empty() || prefix[0] != '.')) continue;  // hidden on request
    struct stat info {};
    candidate.resize(listed_length);
    candidate += name;
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    matches.push_back(folder + name + "/");
  }
  ::closedir(dir);
  std::sort(matches.begin(), matches.end());
  return matches;
}

// Known families of terminals that take the ANSI/VT100 cursor sequences.
constexpr std::string_view kCursorTerminals[] = {
    "xterm",   "screen",      "tmux",    "linux",     "vt100",       "vt102",  "vt220",
    "vt320",   "vt420",       "vt520",   "rxvt",      "konsole",     "gnome",  "alacritty",
    "kitty",   "foot",        "st",      "putty",     "cygwin",      "ansi",   "wezterm",
    "iterm",   "iterm2",      "contour", "mintty",    "eterm",       "mlterm", "terminator",
    "termite", "ms-terminal", "vte",     "tilix",     "xterm-kitty", "rio",    "ghostty",
    "hterm",   "nsterm",      "Eterm",   "aterm",     "kterm",       "pcansi", "interix",
    "scoansi", "cons25",      "wsvt25",  "sun-color",
};

}  // namespace

bool TermMovesCursor(const char* term) {
  if (term == nullptr) return false;
  const std::string_view name = term;
  for (const std::string_view family : kCursorTerminals) {
    if (name.size() < family.size() || name.compare(0, family.size(), family) != 0) continue;
    if (name.size() == family.size()) return true;
    const char next = name[family.size()];
    if (next == '-' || next == '+' || next == '.') return true;
  }
  return false;
}

bool Terminal::Available() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

Terminal::Terminal() {
  // Everything is written and read as UTF-8 whatever the locale says: the program never asks
  // the C library for a locale (a static program may find none, or one of another version).
  const char* no_colour = std::getenv("NO_COLOR");
  redraws_ = TermMovesCursor(std::getenv("TERM"));
  colour_ = redraws_ && (no_colour == nullptr || *no_colour == '\0');

  gHaveShellModes = ::tcgetattr(STDIN_FILENO, &gShellModes) == 0;
  if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
  gWakeFd = wake_pipe_[1];
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    InstallHandler(kSignals[i], &gPrevious[i]);
  }
}

Terminal::~Terminal() {
  if (colour_) Write("\x1b[0m");
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
  gWakeFd = -1;
  for (const int fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

size_t Terminal::Columns() const {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

size_t Terminal::Rows() const {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

void Terminal::Write(std::string_view utf8) {
  size_t done = 0;
  while (done < utf8.size()) {
    const ssize_t written = ::write(STDOUT_FILENO, utf8.data() + done, utf8.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, 100);
      continue;
    }
    if (written <= 0) return;  // the terminal is gone
    done += static_cast<size_t>(written);
  }
}

void Terminal::Wake() { Notify(kEventWake); }

unsigned Terminal::Drain() {
  char buffer[64];
  if (wake_pipe_[0] >= 0) {
    while (::read(wake_pipe_[0], buffer, sizeof(buffer)) > 0) {
    }
  }
  pending_ |= gEvents.exchange(0);
  return pending_;
}

unsigned Terminal::TakeEvents() {
  const unsigned events = Drain();
  pending_ = 0;
  return events;
}

unsigned Terminal::Wait(int timeout_ms) {
  if (Drain() == 0 && wake_pipe_[0] >= 0) {
    pollfd fds{wake_pipe_[0], POLLIN, 0};
    if (::poll(&fds, 1, timeout_ms) < 0 && errno != EINTR) return TakeEvents();
  }
  return TakeEvents();
}

KeyPress Terminal::ReadKey(std::string_view prompt, bool shown) {
  KeyMode mode;
  if (!shown) Write(prompt);
  while (true) {
    const unsigned events = Drain();
    if ((events & (kEventInterrupt | kEventHangUp)) != 0) {
      pending_ &= ~static_cast<unsigned>(kEventInterrupt);
      return KeyPress{KeyPress::kInterrupt, 0};
    }
    if ((events & kEventContinue) != 0) {
      // The shell wrote over the question while the program was stopped: ask it again.
      pending_ &= ~static_cast<unsigned>(kEventContinue | kEventResize);
      Write("\r\n");
      Write(prompt);
    }
    const InputKey key = ReadInputKey(wake_pipe_[0]);
    switch (key.kind) {
      case InputKey::kClosed: return KeyPress{KeyPress::kEnd, 0};
      case InputKey::kEnter: return KeyPress{KeyPress::kEnter, 0};
      case InputKey::kEscape: return KeyPress{KeyPress::kEscape, 0};
      case InputKey::kControl:
        if (key.ch == 'd') return KeyPress{KeyPress::kEnd, 0};
        if (key.ch == 'c') return KeyPress{KeyPress::kInterrupt, 0};
        break;
      case InputKey::kChar: {
        const char32_t ch = key.ch >= 'A' && key.ch <= 'Z' ? key.ch - 'A' + 'a' : key.ch;
        return KeyPress{KeyPress::kChar, ch};
      }
      default: break;
    }
  }
}

std::optional<std::string> Terminal::ReadPlainLine(const std::string& prompt,
                                                   const std::string& initial) {
  // The system's line discipline echoes and edits; the initial text is offered in brackets.
  Write(initial.empty() ? prompt : prompt + "[" + initial + "] ");
  std::string line;
  while (true) {
    const unsigned events = Drain();
    if ((events & (kEventInterrupt | kEventHangUp)) != 0) {
      pending_ &= ~static_cast<unsigned>(kEventInterrupt);
      Write("\n");
      return std::nullopt;
    }
    pending_ &= ~static_cast<unsigned>(kEventContinue);
    if (!PollInput(wake_pipe_[0], -1)) continue;
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return std::nullopt;
    line.append(buffer, static_cast<size_t>(got));
    if (const size_t end = line.find('\n'); end != std::string::npos) {
      line.resize(end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line.empty() ? initial : line;
    }
  }
}

std::optional<std::string> Terminal::ReadLine(const std::string& prompt, const std::string& initial,
                                              bool complete_paths) {
  if (!redraws_) return ReadPlainLine(prompt, initial);
  KeyMode mode;
  LineEditor editor(initial);
  const size_t prompt_width = TextWidth(Utf8ToWide(prompt));
  size_t columns = Columns();
  size_t cursor_row = 0;  // the terminal's cursor, in rows below the line's first row

  // Writes the prompt and the line from its first row and puts the cursor where it edits.
  const auto draw = [&] {
    std::string out = "\r";
    if (cursor_row > 0) out += "\x1b[" + std::to_string(cursor_row) + "A";
    out += "\x1b[J" + prompt + editor.Utf8();
    const LineLayout layout = LayOutLine(prompt_width, editor.Text(), editor.Cursor(), columns);
    // A line that ends at the window's edge leaves the cursor there, not on the next row.
    if (layout.end_column == 0 && layout.end_row > 0) out += "\n";
    if (layout.end_row > layout.cursor_row) {
      out += "\x1b[" + std::to_string(layout.end_row - layout.cursor_row) + "A";
    }
    out += "\r";
    if (layout.cursor_column > 0) out += "\x1b[" + std::to_string(layout.cursor_column) + "C";
    Write(out);
    cursor_row = layout.cursor_row;
  };
  // Moves below the line, for what follows it.
  const auto leave = [&] {
    const LineLayout layout = LayOutLine(prompt_width, editor.Text(), editor.Cursor(), columns);
    std::string out;
    if (layout.end_row > cursor_row)
      out += "\x1b[" + std::to_string(layout.end_row - cursor_row) + "B";
    out += layout.end_column == 0 && layout.end_row > 0 ? "\r" : "\r\n";
    Write(out);
    cursor_row = 0;
  };

  draw();
  while (true) {
    const unsigned events = Drain();
    if ((events & (kEventInterrupt | kEventHangUp)) != 0) {
      pending_ &= ~static_cast<unsigned>(kEventInterrupt);  // this read has answered it
      leave();
      return std::nullopt;
    }
    if ((events & kEventContinue) != 0) {
      pending_ &= ~static_cast<unsigned>(kEventContinue | kEventResize);
      Write("\r\n");
      columns = Columns();
      cursor_row = 0;
      draw();
    } else if ((events & kEventResize) != 0) {
      pending_ &= ~static_cast<unsigned>(kEventResize);
      // The terminal has rewrapped the line to the new width (most do): the cursor's row
      // counts in it.
      columns = Columns();
      cursor_row = LayOutLine(prompt_width, editor.Text(), editor.Cursor(), columns).cursor_row;
      draw();
    }
    const InputKey key = ReadInputKey(wake_pipe_[0]);
    bool changed = true;
    switch (key.kind) {
      case InputKey::kNone: changed = false; break;
      case InputKey::kClosed: leave(); return std::nullopt;
      case InputKey::kEnter: leave(); return editor.Utf8();
      case InputKey::kChar: editor.Insert(key.ch); break;
      case InputKey::kLeft: editor.Apply(EditKey::kLeft); break;
      case InputKey::kRight: editor.Apply(EditKey::kRight); break;
      case InputKey::kHome: editor.Apply(EditKey::kHome); break;
      case InputKey::kEnd: editor.Apply(EditKey::kEnd); break;
      case InputKey::kBackspace: editor.Apply(EditKey::kBackspace); break;
      case InputKey::kDelete: editor.Apply(EditKey::kDelete); break;
      case InputKey::kEscape: changed = false; break;
      case InputKey::kTab: {
        if (!complete_paths) {
          changed = false;
          break;
        }
        const std::string before = editor.Utf8();
        const size_t cursor_before = editor.Cursor();
        const std::vector<std::string> candidates = editor.Complete(FolderCandidates);
        if (!candidates.empty()) {
          leave();
          std::string rows;
          for (const std::string& row : CandidateRows(candidates, columns)) rows += row + "\r\n";
          Write(rows);
        } else if (editor.Utf8() == before && editor.Cursor() == cursor_before) {
          Write("\a");  // nothing to complete
          changed = false;
        }
        break;
      }
      case InputKey::kControl:
        switch (key.ch) {
          case 'a': editor.Apply(EditKey::kHome); break;
          case 'e': editor.Apply(EditKey::kEnd); break;
          case 'b': editor.Apply(EditKey::kLeft); break;
          case 'f': editor.Apply(EditKey::kRight); break;
          case 'u': editor.Apply(EditKey::kKillToStart); break;
          case 'k': editor.Apply(EditKey::kKillToEnd); break;
          case 'w': editor.Apply(EditKey::kDeleteWordBefore); break;
          case 'l': break;  // redraw
          case 'd':
            if (editor.Text().empty()) {
              leave();
              return std::nullopt;  // the end of the input, as on an empty shell line
            }
            editor.Apply(EditKey::kDelete);
            break;
          default: changed = false; break;
        }
        break;
    }
    if (changed) draw();
  }
}

}  // namespace sfx::terminal
