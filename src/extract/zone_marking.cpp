#include "extract/zone_marking.h"

#include <string_view>

namespace sfx::extract {

namespace {

// Lowercase, each between bars: one text is smaller in the program than a table of them.
constexpr std::string_view kMarkedExtensions =
    "|7z|ade|adp|application|appref-ms|appx|appxbundle|bas|bat|bz2|cab|chm|cmd|com|cpl|crt|"
    "doc|docm|docx|dot|dotm|dotx|exe|gadget|gz|hlp|hta|htm|html|img|inf|ins|iso|jar|js|jse|"
    "library-ms|lnk|mht|mhtml|msc|msi|msix|msixbundle|msp|mst|msu|odp|ods|odt|one|pdf|pif|"
    "pot|potm|potx|ppam|pps|ppsm|ppsx|ppt|pptm|pptx|ps1|ps1xml|psd1|psm1|pub|rar|reg|rtf|scf|"
    "scr|sct|settingcontent-ms|shb|shs|svg|tar|tgz|url|vb|vbe|vbs|vhd|vhdx|vsd|vsdm|vsdx|ws|"
    "wsc|wsf|wsh|xbap|xht|xhtml|xla|xlam|xls|xlsb|xlsm|xlsx|xlt|xltm|xltx|xps|xz|zip|";
// The longest extension above.
constexpr size_t kLongestExtension = 17;

}  // namespace

bool TakesZoneMark(WideStringView name) {
  const size_t dot = name.rfind(u'.');
  if (dot == WideStringView::npos || name.size() - dot - 1 > kLongestExtension) return false;
  char extension[kLongestExtension + 2];
  size_t length = 0;
  extension[length++] = '|';
  for (const char16_t c : name.substr(dot + 1)) {
    if (c >= 0x80 || c == u'|') return false;
    extension[length++] = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
  }
  extension[length++] = '|';
  return length > 2 &&
         kMarkedExtensions.find(std::string_view(extension, length)) != std::string_view::npos;
}

}  // namespace sfx::extract
