#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/text_encoding.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {

namespace {

// Names as IANA registers them, with the aliases that documents use, each ended by a zero, and
// the code page of each in the same order. Only code pages that accept MB_ERR_INVALID_CHARS are
// listed (not UTF-7, ISO-2022 or the symbol page). Kept as one block of text and one of
// numbers: a table of pointers would take four times the room.
constexpr char kEncodingNames[] =
    "us-ascii\0ascii\0windows-1250\0windows-1251\0windows-1252\0windows-1253\0"
    "windows-1254\0windows-1255\0windows-1256\0windows-1257\0windows-1258\0cp1250\0"
    "cp1251\0cp1252\0cp1253\0cp1254\0cp1255\0cp1256\0cp1257\0cp1258\0koi8-r\0koi8r\0"
    "koi8-u\0iso-8859-1\0iso8859-1\0latin1\0iso-8859-2\0iso-8859-3\0iso-8859-4\0"
    "iso-8859-5\0iso8859-5\0iso-8859-6\0iso-8859-7\0iso-8859-8\0iso-8859-9\0"
    "iso-8859-13\0iso-8859-15\0cp866\0ibm866\0866\0cp437\0ibm437\0cp850\0ibm850\0"
    "cp874\0windows-874\0macintosh\0x-mac-cyrillic\0shift_jis\0windows-31j\0gb2312\0"
    "gbk\0big5\0euc-kr\0euc-jp\0gb18030\0";
constexpr uint16_t kEncodingPages[] = {
    20127, 20127, 1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  1250,
    1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  20866, 20866, 21866, 28591,
    28591, 28591, 28592, 28593, 28594, 28595, 28595, 28596, 28597, 28598, 28599, 28603,
    28605, 866,   866,   866,   437,   437,   850,   850,   874,   874,   10000, 10007,
    932,   932,   936,   936,   950,   949,   20932, 54936};

constexpr size_t CountNames() {
  size_t count = 0;
  for (const char c : kEncodingNames) count += c == '\0' ? 1 : 0;
  return count - 1;  // the literal's own terminator
}
static_assert(CountNames() == sizeof(kEncodingPages) / sizeof(kEncodingPages[0]));

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> DecodeToUtf8(std::string_view encoding_name, std::string_view bytes) {
  UINT code_page = 0;
  const char* name = kEncodingNames;
  for (const uint16_t page : kEncodingPages) {
    const std::string_view known(name);
    if (EqualsIgnoreAsciiCase(encoding_name, known)) {
      code_page = page;
      break;
    }
    name += known.size() + 1;
  }
  if (code_page == 0 || bytes.size() > INT_MAX) return std::nullopt;
  if (bytes.empty()) return std::string();
  const int length = static_cast<int>(bytes.size());
  const int wide_length =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
  if (wide_length <= 0) return std::nullopt;
  WideString wide(static_cast<size_t>(wide_length), u'\0');
  if (::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, AsWin(wide),
                            wide_length) != wide_length) {
    return std::nullopt;
  }
  // The pages listed decode to well-formed UTF-16, which UTF-8 holds without loss.
  const int utf8_length =
      ::WideCharToMultiByte(CP_UTF8, 0, AsWin(wide), wide_length, nullptr, 0, nullptr, nullptr);
  if (utf8_length <= 0) return std::nullopt;
  std::string utf8(static_cast<size_t>(utf8_length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, AsWin(wide), wide_length, utf8.data(), utf8_length, nullptr,
                        nullptr);
  return utf8;
}

}  // namespace sfx::platform
