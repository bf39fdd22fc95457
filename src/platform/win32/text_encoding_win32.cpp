#include <windows.h>

#include <climits>
#include <string>

#include "platform/text_encoding.h"
#include "platform/win32/file_support.h"

namespace sfx::platform {

namespace {

struct EncodingName {
  const char* name;
  UINT code_page;
};

// Names as IANA registers them, with the aliases that documents use. Only code pages that
// accept MB_ERR_INVALID_CHARS are listed (not UTF-7, ISO-2022 or the symbol page).
constexpr EncodingName kEncodings[] = {
    {"us-ascii", 20127},    {"ascii", 20127},       {"windows-1250", 1250},
    {"windows-1251", 1251}, {"windows-1252", 1252}, {"windows-1253", 1253},
    {"windows-1254", 1254}, {"windows-1255", 1255}, {"windows-1256", 1256},
    {"windows-1257", 1257}, {"windows-1258", 1258}, {"cp1250", 1250},
    {"cp1251", 1251},       {"cp1252", 1252},       {"cp1253", 1253},
    {"cp1254", 1254},       {"cp1255", 1255},       {"cp1256", 1256},
    {"cp1257", 1257},       {"cp1258", 1258},       {"koi8-r", 20866},
    {"koi8r", 20866},       {"koi8-u", 21866},      {"iso-8859-1", 28591},
    {"iso8859-1", 28591},   {"latin1", 28591},      {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},  {"iso-8859-4", 28594},  {"iso-8859-5", 28595},
    {"iso8859-5", 28595},   {"iso-8859-6", 28596},  {"iso-8859-7", 28597},
    {"iso-8859-8", 28598},  {"iso-8859-9", 28599},  {"iso-8859-13", 28603},
    {"iso-8859-15", 28605}, {"cp866", 866},         {"ibm866", 866},
    {"866", 866},           {"cp437", 437},         {"ibm437", 437},
    {"cp850", 850},         {"ibm850", 850},        {"cp874", 874},
    {"windows-874", 874},   {"macintosh", 10000},   {"x-mac-cyrillic", 10007},
    {"shift_jis", 932},     {"windows-31j", 932},   {"gb2312", 936},
    {"gbk", 936},           {"big5", 950},          {"euc-kr", 949},
    {"euc-jp", 20932},      {"gb18030", 54936},
};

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
  for (const EncodingName& known : kEncodings) {
    if (EqualsIgnoreAsciiCase(encoding_name, known.name)) {
      code_page = known.code_page;
      break;
    }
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
