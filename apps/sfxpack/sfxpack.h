// The packaging tool's commands, independent of the system's entry point.
#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace sfx::pack {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;     // a failed build; for verify: a CRC mismatch
inline constexpr int kExitUnreadable = 2;  // verify: the package or block cannot be read
inline constexpr int kExitUsage = 64;

struct Console {
  std::FILE* out;                // block data and listings; binary-safe
  std::FILE* err;                // messages, UTF-8
  bool err_is_terminal = false;  // `err` shows on a terminal: build may draw its progress there
};

// Runs one command. `args` are the arguments after the program name; `default_stub` is the stub
// used when --stub is not given (the stub of this platform beside sfxpack).
int RunSfxpack(const std::vector<WideString>& args, const WideString& default_stub,
               const Console& console);

// The individual commands, with the arguments after the command's name.
int RunBuild(const std::vector<WideString>& args, const WideString& default_stub,
             const Console& console);
int RunList(const std::vector<WideString>& args, const Console& console);
int RunCat(const std::vector<WideString>& args, const Console& console);
int RunVerify(const std::vector<WideString>& args, const Console& console);

// Writes "sfxpack: <message>" and a line break to the error stream.
void ReportError(const Console& console, const std::string& message);

}  // namespace sfx::pack
