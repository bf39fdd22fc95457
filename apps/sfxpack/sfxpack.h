// The packaging tool's commands, independent of the system's entry point.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace sfx::pack {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // a failed build; verify: a CRC mismatch; lint: warnings
inline constexpr int kExitUnreadable = 2;  // verify, lint: the package or block cannot be read
inline constexpr int kExitUsage = 64;

// The project's standard language pack (lang/*.xml joined by the build), stored when no --lpk
// is given.
extern const std::string_view kStandardPack;

struct Console {
  std::FILE* out;                // block data and listings; binary-safe
  std::FILE* err;                // messages, UTF-8
  bool err_is_terminal = false;  // `err` shows on a terminal: build may draw its progress there
  int err_columns = 0;           // the width of that terminal in characters; 0: unknown
};

// Where the program finds what it needs besides its arguments.
struct Environment {
  // The folders in which build looks for a stub when --stub names none (StubFolders).
  std::vector<WideString> stub_folders;
};

// Runs one command. `args` are the arguments after the program name.
int RunSfxpack(const std::vector<WideString>& args, const Environment& environment,
               const Console& console);

// The individual commands, with the arguments after the command's name.
int RunBuild(const std::vector<WideString>& args, const Environment& environment,
             const Console& console);
int RunLint(const std::vector<WideString>& args, const Console& console);
int RunList(const std::vector<WideString>& args, const Console& console);
int RunCat(const std::vector<WideString>& args, const Console& console);
int RunVerify(const std::vector<WideString>& args, const Console& console);

// The help of `command` ("build", "list", ...; empty: the program's), as --help prints it.
std::string_view Usage(std::string_view command);

// Writes "sfxpack: <message>" and a line break to the error stream.
void ReportError(const Console& console, const std::string& message);
// A command-line mistake of `command` (empty: of the program): the message, then where the help
// is. Returns kExitUsage.
int ReportUsageError(const Console& console, std::string_view command, const std::string& message);
// True when `args` asks for the command's help (--help or -h as its only argument), which is
// then written to standard output.
bool ShowHelp(const std::vector<WideString>& args, std::string_view command,
              const Console& console);

}  // namespace sfx::pack
