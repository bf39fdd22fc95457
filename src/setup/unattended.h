// The unattended installer: the package check, the payload verification and the extraction
// without any window, answering the extraction's questions itself.
#pragma once

#include <functional>

#include "common/text.h"
#include "setup/archive_file.h"

namespace sfx {

// The process's exit codes.
enum TSetupExitCode : int {
  kExitInstalled = 0,
  kExitCancelled = 1,
  kExitCorrupted = 2,      // no container or no configuration
  kExitCheckFailed = 3,    // archive unreadable or empty, or blocked by the web service
  kExitPayloadDamaged = 4, // the payload does not match its checksum
  kExitExtractFailed = 5,  // an entry was skipped or failed
  kExitUsage = 64,
};

struct TUnattendedIo {
  // Shows one message (a line, without its line break) to the user.
  std::function<void(const WideString&)> Message;
  // True once the user has asked to stop (Ctrl+C, a termination signal); polled.
  std::function<bool()> Interrupted;
};

// Installs `archive` (opened by start-up) into `folder`, or into its default folder when
// `folder` is empty: the package check with the web service, the payload's checksum, then the
// extraction, overwriting existing files and keeping no entry whose checksum is wrong. Returns
// the exit code; every failure has said why through io.Message.
int RunUnattended(TVXArchiveFile& archive, const WideString& folder, const TUnattendedIo& io);

}  // namespace sfx
