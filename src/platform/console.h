// The console of whoever started the program: where the unattended installer, the stub's
// commands and a wrong command line write their messages, and where the user asks it to stop.
// One implementation per system.
#pragma once

#include "common/text.h"

namespace sfx::platform {

// A Windows program built for windows has no console of its own: this attaches it to the
// console of the program that started it, when there is one. Nothing on POSIX.
void UseParentConsole();
// True when standard error leads somewhere (a console, a file or a pipe).
bool HasErrorOutput();
// Writes `text` and a line break to standard error: UTF-16 to a Windows console, UTF-8
// elsewhere. Nothing when there is no standard error.
void WriteErrorLine(WideStringView text);
// True when standard output leads somewhere.
bool HasOutput();
// Writes `text` and a line break to standard output, as WriteErrorLine does to standard error.
void WriteOutputLine(WideStringView text);

// From now on an interrupt (Ctrl+C, Ctrl+Break or the console closing on Windows; SIGINT,
// SIGTERM and SIGHUP on POSIX) no longer ends the program: it sets the flag that Interrupted()
// reads, and the installer stops at its next check and cleans up.
void CatchInterrupts();
bool Interrupted();

}  // namespace sfx::platform
