// The stub's command line: the wizard (no arguments), the unattended installation, and the
// commands that look into the package without installing it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace sfx {

enum class SetupCommand {
  kWizard,   // no command: the window, or the terminal wizard
  kInstall,  // /S or --silent
  kHelp,     // --help, -h, /?
  kList,     // --list
  kVerify,   // --verify
  kInfo,     // --info
};

struct SetupCommandLine {
  SetupCommand Command = SetupCommand::kWizard;
  std::optional<WideString> Folder;   // /D=<folder> or --dir <folder>
  std::optional<WideString> LogFile;  // /LOG=<file> or --log <file>
  std::string Language;               // --lang <code>; empty when not given
  bool NoProgress = false;            // --noprogress: no progress lines on a terminal
  bool Accepted = false;              // --accept (makeself's): there is nothing to accept
  std::string Error;                  // not empty: the command line is wrong, and why
};

// Reads arguments as a C runtime hands them over (the program name left out). "/D=" must come
// last and takes the rest of the command line as the folder, spaces included: arguments after
// it are joined with single blanks. Accepted: /S, --silent, /D=<folder>, --dir <folder>,
// /LOG=<file>, --log <file>, --help, -h, /?, --list, --verify, --info, --lang <code> (/S, /D=
// and /LOG= in any case), and the spellings of makeself archives: --quiet (--silent),
// --target <folder> (--dir), --check (--verify), --noprogress, --accept. At most one command;
// a folder, a log and --noprogress only for the wizard or the installation.
SetupCommandLine ParseSetupArguments(const std::vector<WideString>& arguments);

// Reads a Windows command line as GetCommandLineW gives it, program name included. Blanks
// separate the switches; "/D=" takes the rest of the line exactly (trailing blanks dropped),
// as installers do, so a folder with spaces needs no quotes; a caller that quotes the whole
// argument ("/D=C:\My Folder") is understood too. The program name may be quoted. Any other
// switch or value with a blank in it is quoted, wholly or in part: "/LOG=C:\My Logs\a.log",
// /LOG="C:\My Logs\a.log" and --log "C:\My Logs\a.log" are the same; a double quote starts
// or ends a quoted part and is dropped (a backslash before it is kept: paths end in them). The
// other switches are those of ParseSetupArguments, without makeself's spellings.
SetupCommandLine ParseWindowsCommandLine(WideStringView command_line);

// How to run the stub: its commands and exit codes, for --help and for a wrong command line.
extern const char kSetupUsage[];
// The same for the POSIX stub: `program` as it was started (argv[0]), POSIX spellings and
// paths first, and makeself's spellings.
std::string PosixSetupUsage(std::string_view program);

}  // namespace sfx
