#include "setup/exit_code.h"

namespace sfx {

std::string_view ExitMeaning(int exit_code) {
  switch (exit_code) {
    case kExitInstalled: return "installed";
    case kExitCancelled: return "cancelled";
    case kExitCorrupted: return "package corrupted";
    case kExitCheckFailed: return "package check failed";
    case kExitPayloadDamaged: return "payload checksum mismatch";
    case kExitExtractFailed: return "extraction error";
    case kExitUsage: return "bad command line";
    default: return "unknown";
  }
}

int ExtractionExitCode(bool cancelled, const Status& result) {
  if (cancelled) return kExitCancelled;
  return result.ok() ? kExitInstalled : kExitExtractFailed;
}

}  // namespace sfx
