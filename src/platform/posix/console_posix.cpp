/*
 * Writes lines to the standard streams as UTF-8, unbuffered, and turns SIGINT, SIGTERM and SIGHUP
 * into a flag that Interrupted reads once CatchInterrupts has run.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/console.h"

namespace sfx::platform {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

void WriteLine(int fd, WideStringView text) {
  const std::string line = WideToUtf8(text) + "\n";
  size_t done = 0;
  // One call may take only part of the line, so the rest follows in further turns; a failure other
  // than EINTR gives up on it.
  while (done < line.size()) {
    const ssize_t written = ::write(fd, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

}  // namespace

void UseParentConsole() {}

bool HasErrorOutput() { return true; }

void WriteErrorLine(WideStringView text) { WriteLine(STDERR_FILENO, text); }

bool HasOutput() { return true; }

void WriteOutputLine(WideStringView text) { WriteLine(STDOUT_FILENO, text); }

void CatchInterrupts() {
  // The zeroed flags leave out SA_RESTART, so a signal can end a blocking call with EINTR.
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal_number, &action, nullptr);
}

bool Interrupted() { return gInterrupted != 0; }

}  // namespace sfx::platform
