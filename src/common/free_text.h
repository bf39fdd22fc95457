// Integers and names read from free text: lenient integers, and folder names made of any text.
// Plain functions without state; any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"

namespace sfx {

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

// How a switch that is on unless told otherwise reads (a security measure's): "0", "no",
// "false" or "off" in any letter case, blanks around it ignored, turn it off (kOff); "1",
// "yes", "true" or "on" leave it on (kOn); anything else, an empty value included, leaves it on
// too (kOther), since such a switch goes off only when it says so.
enum class SwitchValue { kOff, kOn, kOther };
SwitchValue ReadSwitch(WideStringView text);

// `text` without every trailing occurrence of `c`.
std::string StripTrailingChar(std::string_view text, char c);
// `text` without its trailing dots.
std::string StripTrailingDots(std::string_view text);

// True when `name` can be a file or folder name: after trailing dots and surrounding blanks
// and control characters are removed it is not empty nor made of dots and blanks alone, it is not a
// reserved device name ("CON", "COM1", ... ignoring case and its last extension: "con.txt" is
// refused, "COM10" is not), and it holds no control character and none of  " * / : < > ? \ |
bool IsValidFileName(std::string_view name);
// Makes a folder name of free text: trailing dots go first, then surrounding blanks and control
// characters, then every control character and every character IsValidFileName refuses. Empty
// when what remains is still not a valid name (a device name, dots only).
std::string CleanFileName(std::string_view text);

}  // namespace sfx
