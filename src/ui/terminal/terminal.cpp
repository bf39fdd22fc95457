#include "ui/terminal/terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigaction is POSIX, not <csignal>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// libedit's readline interface; it declares FILE-based globals, hence <cstdio> before it.
#include <editline/readline.h>

namespace sfx::terminal {
namespace {

std::atomic<unsigned> gEvents{0};
std::atomic<int> gWakeFd{-1};
static_assert(std::atomic<unsigned>::is_always_lock_free, "flags are set from signal handlers");

constexpr int kSignals[] = {SIGINT, SIGWINCH, SIGHUP, SIGTERM};
struct sigaction gPrevious[sizeof(kSignals) / sizeof(kSignals[0])];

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

extern "C" void OnSignal(int signal_number) {
  switch (signal_number) {
    case SIGINT: Notify(kEventInterrupt); break;
    case SIGWINCH: Notify(kEventResize); break;
    default: Notify(kEventHangUp); break;
  }
}

// Terminal modes for single keys: no line buffering and no echo; Ctrl+C still raises SIGINT.
class KeyMode {
 public:
  KeyMode() {
    active_ = ::tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (!active_) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~KeyMode() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  KeyMode(const KeyMode&) = delete;
  KeyMode& operator=(const KeyMode&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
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

// libedit reads through this function: first the line's initial text, as if typed (its
// readline interface has no working way to pre-fill the line), then the keys. It waits on the
// wake pipe too, so that Ctrl+C ends the read (as the end of the input: -1) while a resize
// does not. Characters are handed over whole, UTF-8 decoded.
std::u32string gTypeAhead;
int gReadingWakeFd = -1;

int ReadCodePoint(FILE*) {
  if (!gTypeAhead.empty()) {
    const char32_t c = gTypeAhead.front();
    gTypeAhead.erase(0, 1);
    return static_cast<int>(c);
  }
  while (true) {
    if ((gEvents.load() & (kEventInterrupt | kEventHangUp)) != 0) return -1;
    if (!PollInput(gReadingWakeFd, -1)) continue;
    unsigned char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return -1;
    int more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    char32_t c = more > 0 ? byte & (0x3F >> more) : byte;
    while (more-- > 0) {
      unsigned char next = 0;
      if (!PollInput(gReadingWakeFd, 50) || ::read(STDIN_FILENO, &next, 1) != 1) break;
      c = (c << 6) | (next & 0x3F);
    }
    return static_cast<int>(c);
  }
}

// Tab completion for the folder prompt offers folders only (as the window's folder dialog
// does), each with its separator, so that completing goes on into it.
std::vector<std::string> gFolderMatches;

char* CompleteFolder(const char* text, int state) {
  if (state == 0) {
    gFolderMatches.clear();
    const std::string typed(text);
    const size_t slash = typed.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : typed.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? typed : typed.substr(slash + 1);
    std::string listed = folder.empty() ? std::string(".") : folder;
    if (listed.rfind("~/", 0) == 0 || listed == "~") {
      const char* home = std::getenv("HOME");
      if (home != nullptr) listed = home + listed.substr(1);
    }
    if (DIR* dir = ::opendir(listed.c_str())) {
      std::string candidate = listed + "/";
      const size_t listed_length = candidate.size();
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name[0] == '.' && (prefix.empty() || prefix[0] != '.'))
          continue;  // hidden ones on request
        struct stat info {};
        candidate.resize(listed_length);
        candidate += name;
        if (::stat(candidate.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        gFolderMatches.push_back(folder + name);
      }
      ::closedir(dir);
    }
    std::sort(gFolderMatches.begin(), gFolderMatches.end());
  }
  if (static_cast<size_t>(state) >= gFolderMatches.size()) return nullptr;
  return ::strdup(gFolderMatches[static_cast<size_t>(state)].c_str());
}

}  // namespace

bool Terminal::Available() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

Terminal::Terminal() {
  // libedit decodes what is typed by the locale's character set: it must be UTF-8, which is
  // what this terminal writes, whatever the environment says.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  const char* no_colour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  colour_ = (no_colour == nullptr || *no_colour == '\0') &&
            !(term != nullptr && std::strcmp(term, "dumb") == 0);

  if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe_[0] = wake_pipe_[1] = -1;
  gWakeFd = wake_pipe_[1];
  for (size_t i = 0; i < sizeof(kSignals) / sizeof(kSignals[0]); ++i) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns, so the loop sees the event
    ::sigaction(kSignals[i], &action, &gPrevious[i]);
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

KeyPress Terminal::ReadKey() {
  KeyMode mode;
  while (true) {
    if ((Drain() & (kEventInterrupt | kEventHangUp)) != 0) {
      pending_ &= ~static_cast<unsigned>(kEventInterrupt);
      return KeyPress{KeyPress::kInterrupt, 0};
    }
    if (!PollInput(wake_pipe_[0], -1)) continue;
    unsigned char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0 || byte == 0x04) return KeyPress{KeyPress::kEnd, 0};  // end of input, or Ctrl+D
    if (byte == '\r' || byte == '\n') return KeyPress{KeyPress::kEnter, 0};
    if (byte == 0x03) return KeyPress{KeyPress::kInterrupt, 0};
    if (byte == 0x1b) {
      // A lone Escape, or the start of another key's sequence: what follows at once belongs
      // to the sequence and is skipped.
      if (!PollInput(wake_pipe_[0], 30)) return KeyPress{KeyPress::kEscape, 0};
      unsigned char rest[32];
      while (PollInput(wake_pipe_[0], 5) && ::read(STDIN_FILENO, rest, sizeof(rest)) > 0) {
      }
      continue;
    }
    char32_t ch = byte;
    int more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    if (more > 0) ch = byte & (0x3F >> more);
    while (more-- > 0) {
      unsigned char next = 0;
      if (!PollInput(wake_pipe_[0], 50) || ::read(STDIN_FILENO, &next, 1) != 1) break;
      ch = (ch << 6) | (next & 0x3F);
    }
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    return KeyPress{KeyPress::kChar, ch};
  }
}

std::optional<std::string> Terminal::ReadLine(const std::string& prompt, const std::string& initial,
                                              bool complete_paths) {
  static bool initialised = false;
  if (!initialised) {
    // The signals stay ours: libedit would otherwise re-raise them at the whole process group.
    rl_catch_signals = 0;
    rl_getc_function = ReadCodePoint;
    rl_instream = stdin;
    rl_outstream = stdout;
    rl_initialize();
    initialised = true;
  }
  // A path is one word, blanks included.
  static char kNoBreaks[] = "\n";
  rl_basic_word_break_characters = kNoBreaks;
  rl_completer_word_break_characters = kNoBreaks;
  if (!complete_paths) {
    // Tab inserts nothing and completes nothing.
    rl_attempted_completion_function = [](const char*, int, int) -> char** {
      rl_attempted_completion_over = 1;
      return nullptr;
    };
  } else {
    rl_attempted_completion_function = nullptr;
    rl_completion_entry_function = CompleteFolder;
    rl_completion_append_character = '/';
  }
  const WideString typed = Utf8ToWide(initial);
  gTypeAhead.clear();
  for (size_t i = 0; i < typed.size(); ++i) {
    const char16_t c = typed[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < typed.size()) {
      gTypeAhead.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                           (typed[++i] - 0xDC00));
    } else {
      gTypeAhead.push_back(c);
    }
  }
  gReadingWakeFd = wake_pipe_[0];

  std::fflush(stdout);
  char* line = ::readline(prompt.c_str());
  std::fflush(stdout);
  gTypeAhead.clear();
  const bool interrupted = (Drain() & (kEventInterrupt | kEventHangUp)) != 0;
  pending_ &= ~static_cast<unsigned>(kEventInterrupt);  // this read has answered it
  if (line == nullptr || interrupted) {
    std::free(line);
    if (interrupted) Write("\n");
    return std::nullopt;
  }
  std::string text(line);
  std::free(line);
  if (complete_paths) {
    // libedit's completion escapes the characters a shell would take apart ("my\ folder");
    // the prompt wants the path itself.
    std::string path;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() &&
          std::strchr(" \t\"\\'`@$><=;|&{(", text[i + 1]) != nullptr) {
        ++i;
      }
      path.push_back(text[i]);
    }
    text = std::move(path);
  }
  return text;
}

}  // namespace sfx::terminal
