// The process's exit codes, what each means, and the one mapping of an extraction's end to
// them, which the wizard and unattended mode share.
#pragma once

#include <string_view>

#include "common/result.h"

namespace sfx {

// The process's exit codes.
enum SetupExitCode : int {
  kExitInstalled = 0,
  kExitCancelled = 1,
  kExitCorrupted = 2,       // no container or no configuration
  kExitCheckFailed = 3,     // archive unreadable or empty, or blocked by the web service
  kExitPayloadDamaged = 4,  // the payload does not match its checksum
  kExitExtractFailed = 5,   // an entry was skipped or failed
  kExitUsage = 64,
};

// What `exit_code` means, as the install log's last line says it ("payload checksum mismatch");
// "unknown" for a number that is not one of the codes.
std::string_view ExitMeaning(int exit_code);

// The exit code of an installation once its extraction has ended, `cancelled` or with `result`
// (TExtractThread::Result): kExitCancelled when cancelled, whatever the result; else
// kExitExtractFailed for a failure; else kExitInstalled.
int ExtractionExitCode(bool cancelled, const Status& result);

}  // namespace sfx
