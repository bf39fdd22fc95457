#include "wizard/wizard_texts.h"

#include "localization/format_text.h"
#include "localization/languages.h"
#include "platform/code_page.h"
#include "wizard/wizard_stages.h"
#include "zip/zip_extra_fields.h"

namespace sfx {
namespace {

bool IsWhiteOrControl(char16_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The marks are tested first because data with a UTF-8 mark can also pass the validity check,
// which would leave the mark in the text.
WideString DecodePlainText(std::string_view data) {
  if (StartsWith(data, "\xEF\xBB\xBF")) return Utf8ToWide(data.substr(3));
  if (StartsWith(data, "\xFF\xFE")) {
    WideString text;
    // Pairs are read low byte first, so 41 00 gives U+0041; an odd last byte is dropped.
    for (size_t i = 2; i + 1 < data.size(); i += 2) {
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                           static_cast<unsigned char>(data[i + 1]) << 8));
    }
    return text;
  }
  if (zip::IsValidUtf8(data)) return Utf8ToWide(data);
  return platform::AnsiToWide(data);
}

}  // namespace

WideString StageHeading(WizardStage stage, const WideString& product_name) {
  return FormatText(Text(StageOf(stage).heading), {product_name});
}

Appearance AppearanceFromSetting(WideStringView setting) {
  if (setting == u"light") return Appearance::kLight;
  if (setting == u"dark") return Appearance::kDark;
  return Appearance::kDynamic;
}

WideString TrimWhiteAndControl(WideStringView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhiteOrControl(text[begin])) ++begin;
  while (end > begin && IsWhiteOrControl(text[end - 1])) --end;
  return WideString(text.substr(begin, end - begin));
}

DetailLabels DetailFieldLabels(WideStringView labels) {
  DetailLabels result;
  if (labels.empty()) return result;
  size_t index = 0;
  size_t start = 0;
  while (index < result.size()) {
    // For "Name;;Key", fields 0 and 2 get labels, field 1 stays unset, and the missing separator
    // after "Key" ends the loop.
    const size_t separator = labels.find(u';', start);
    const WideStringView piece = labels.substr(
        start, separator == WideStringView::npos ? WideStringView::npos : separator - start);
    // Trimming only decides whether the piece counts as blank; the label keeps its own spaces.
    if (!TrimWhiteAndControl(piece).empty()) result[index] = WideString(piece);
    if (separator == WideStringView::npos) break;
    start = separator + 1;
    ++index;
  }
  return result;
}

DescriptionContent ChooseDescription(const std::optional<std::string>& block,
                                     const WideString& setting, const WideString& product_name) {
  DescriptionContent description;
  if (block) {
    // RTF readers accept leading blanks and line breaks before the group.
    const size_t first = block->find_first_not_of(" \t\r\n");
    if (first != std::string::npos &&
        StartsWith(std::string_view(*block).substr(first), "{\\rtf")) {
      description.IsRtf = true;
      description.Rtf = *block;
    } else {
      description.Text = DecodePlainText(*block);
    }
    return description;
  }
  if (!setting.empty()) {
    description.Text = setting;
  } else {
    description.Text = FormatText(Text(texts::kWelcomeText), {product_name});
    description.IsBuiltInWelcome = true;
  }
  return description;
}

}  // namespace sfx
