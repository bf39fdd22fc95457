// The stub's commands that look into its package without installing anything: --list,
// --verify and --info. They read the package file only; none asks the publisher's service.
#pragma once

#include "common/function_ref.h"
#include "common/text.h"
#include "setup/archive_file.h"
#include "setup/command_line.h"

namespace sfx {

// Receives the output, one line at a time, without the line break.
using OutputLine = FunctionRef<void(const WideString&)>;

// The payload's entries in the columns of `unzip -l` (size, date and time, name), totals last.
// Names are shown with control characters replaced, so that none reaches the terminal. Returns
// 0, or kExitCheckFailed when the payload archive cannot be read or is empty.
int ListPayload(TVXArchiveFile& archive, OutputLine out);

// Checks every block that has a CRC and every payload entry's data against its CRC, without
// writing anything. One line per failure, then a summary. Returns 0 when all is well,
// kExitCorrupted when a block other than the payload fails, else kExitPayloadDamaged when the
// payload block, its directory or an entry fails.
int VerifyPackage(TVXArchiveFile& archive, OutputLine out);

// The program's name, its version when the configuration has one ("version"), the languages
// of the loaded pack, the package's and the payload's sizes, the number of entries and the
// publisher's site. Returns 0, or kExitCheckFailed when the payload archive cannot be read.
int ShowPackageInfo(TVXArchiveFile& archive, OutputLine out);

// --list, --verify or --info as the command line asks: start-up without any window (its
// failures on standard error), then the command with its output on standard output. Returns
// the exit code.
int RunPackageCommand(const SetupCommandLine& command_line);

}  // namespace sfx
