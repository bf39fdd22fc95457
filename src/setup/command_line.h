// The stub's command line: the wizard (no arguments) or the unattended installation.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

namespace sfx {

struct TSetupCommandLine {
  bool Silent = false;                // /S or --silent
  std::optional<WideString> Folder;   // /D=<folder> or --dir <folder>
  std::string Error;                  // not empty: the command line is wrong, and why
};

// Reads arguments as a C runtime hands them over (the program name left out). "/D=" must come
// last and takes the rest of the command line as the folder, spaces included: arguments after
// it are joined with single blanks. Accepted: /S, --silent, /D=<folder>, --dir <folder>.
TSetupCommandLine ParseSetupArguments(const std::vector<WideString>& arguments);

// Reads a Windows command line as GetCommandLineW gives it, program name included. Blanks
// separate the switches; "/D=" takes the rest of the line exactly (trailing blanks dropped),
// as installers do, so a folder with spaces needs no quotes; a caller that quotes the whole
// argument ("/D=C:\My Folder") is understood too. The program name may be quoted.
TSetupCommandLine ParseWindowsCommandLine(WideStringView command_line);

// How to run the unattended installation, for messages.
extern const char kSetupUsage[];

}  // namespace sfx
