// The unattended installer: the package check, the payload verification and the extraction
// without any window, answering the extraction's questions itself.
#pragma once

#include <functional>

#include "common/text.h"
#include "setup/archive_file.h"
#include "setup/command_line.h"
#include "setup/exit_code.h"
#include "setup/install_log.h"

namespace sfx {

struct UnattendedIo {
  // Shows one message (a line, without its line break) to the user.
  std::function<void(const WideString&)> Message;
  // True once the user has asked to stop (Ctrl+C, a termination signal); polled.
  std::function<bool()> Interrupted;
};

// Installs `archive` (opened by start-up) into `folder`, or into its default folder when
// `folder` is empty: the package check with the web service, the payload's checksum, then the
// extraction, overwriting existing files and keeping no entry whose checksum is wrong. While
// another installation writes into the folder, it waits (saying so through io.Message; an
// interrupt still stops it). Returns the exit code; every failure has said why through
// io.Message. Each step, the extraction's files and answers, and every message go to `log`.
int RunUnattended(TVXArchiveFile& archive, const WideString& folder, const UnattendedIo& io,
                  InstallLog& log = NoInstallLog());

// Start-up without any window: "Package Corrupted!" goes to standard error, and no language is
// asked for (`language` when not empty, else the configured one, else the system's). Returns 0
// when the package is ready; otherwise the exit code (kExitCorrupted, or kExitUsage for a
// language the pack does not have, with the codes it has) after saying why on standard error.
// See RunStartup, which logs to `log`.
int RunConsoleStartup(std::string_view language, InstallLog& log = NoInstallLog());

// The message for a language code that the pack does not have, naming the codes it has.
WideString UnknownLanguageMessage(std::string_view language);

// The message when another installation writes into `folder`: RunUnattended waits for it.
WideString FolderInUseMessage(const WideString& folder);

// The unattended installation the command line asks for: RunConsoleStartup, then RunUnattended
// into the folder given (made absolute) or the default one, with its messages on standard error
// and an interrupt stopping it; both log to `log`. Returns the exit code.
int RunSilentInstall(const SetupCommandLine& command_line, InstallLog& log);

}  // namespace sfx
