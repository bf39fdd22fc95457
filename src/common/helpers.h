// Small helpers shared by the subsystems: where the program lives, lenient integers, the
// program's own resources, folder names made from free text, and handing targets to the shell.
// Plain functions without state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

namespace sfx {

// Full path of the running executable; empty when the system cannot tell.
WideString ExePath();
// ExePath() up to and including its last path separator (on Windows also a drive colon);
// empty when it has none.
WideString ExeFolder();
// `path` with the system's path separator appended unless it already ends with it; an empty
// text becomes the separator alone.
WideString AddTrailingBackslash(WideStringView path);

// Reads an integer the lenient way configuration and server texts are read:
//   - leading spaces (the space character only) are skipped, then one optional "+" or "-";
//   - decimal digits, or hexadecimal digits in either case after "$", "x", "X", "0x" or "0X";
//   - when the text ends right after the digits the result carries the sign; when anything
//     else follows (a letter, a blank, a second sign) reading stops there and the result is
//     the value of the digits read so far without the sign;
//   - no digits at all gives 0.
// Out of range: decimal values saturate at the 32-bit limits ("99999999999" is INT32_MAX,
// "-99999999999" INT32_MIN); hexadecimal digits up to 32 bits are a bit pattern ("$FFFFFFFF" is
// -1, "-$1" is -1) and longer ones saturate too. So no huge number reads as 0 or flips its sign.
int32_t ParseInt(std::string_view text);
// ParseInt(text) != 0.
bool ParseFlag(std::string_view text);

// `text` without every trailing occurrence of `c`.
std::string StripTrailingChar(std::string_view text, char c);
// `text` without its trailing dots.
std::string StripTrailingDots(std::string_view text);

// True when `name` can be a file or folder name: after trailing dots and surrounding blanks
// and control characters are removed it is not empty nor made of dots and blanks alone, it is not a reserved device name ("CON",
// "COM1", ... ignoring case and its last extension: "con.txt" is refused, "COM10" is not), and
// it holds no control character and none of  " * / : < > ? \ |
bool IsValidFileName(std::string_view name);
// Makes a folder name of free text: trailing dots go first, then surrounding blanks and control
// characters, then every control character and every character IsValidFileName refuses. Empty
// when what remains is still not a valid name (a device name, dots only).
std::string CleanFileName(std::string_view text);

// The bytes of the program's resource `name` of the numeric `type` (10 is RCDATA), XORed with
// the build's resource key when `unscramble`. Empty when the program has no such resource or it
// cannot be loaded (always empty on POSIX).
std::string LoadResourceText(int type, std::u16string_view name, bool unscramble);

// Asks the shell to open `target` (8-bit text in the system code page: a file, a folder or an
// address) without waiting and without reporting the outcome. An empty target does nothing.
void OpenTarget(std::string_view target);

}  // namespace sfx
