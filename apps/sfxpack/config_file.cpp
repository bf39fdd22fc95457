/*
 * Runs configurations and language packs through the classes that load them, TVXArchiveConfig and
 * TLanguages, and turns a refusal into a message that starts with the file name. XML is parsed
 * separately beforehand, because the loaders are only asked for success or failure while ParseXml
 * says what is wrong. ConfigurationWithEntries merges the new entries over whatever loaded and
 * writes the result as XML, stopping at the first key or value that cannot be written.
 */
#include "config_file.h"

#include "localization/languages.h"
#include "package/archive_config.h"
#include "platform/code_page.h"
#include "xml/xml_document.h"

namespace sfx::pack {
namespace {

// True when the first character after a byte-order mark and white space is '<'.
bool LooksLikeXml(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // In UTF-16 a character takes at least two bytes, so the bytewise search for '<' below would not
  // fit; the mark alone decides.
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

bool IsXmlNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Narrower than XML itself: only ASCII passes, so a key with an accented letter is refused at its
// first byte above 0x7F, and a colon is refused too.
bool IsXmlName(std::string_view name) {
  if (name.empty() || !IsXmlNameStart(name[0])) return false;
  for (const char c : name) {
    if (!IsXmlNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

// Escapes a value for element content. Fails for characters XML 1.0 cannot carry.
Result<std::string> EscapeXmlText(std::string_view value) {
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char and
    // count as control characters.
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      return Result<std::string>::Failure("control character " + std::to_string(byte));
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // An XML parser reads a bare CR, or CR LF, as a single LF; the character reference brings
      // the CR through.
      case '\r': out += "&#13;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Status CheckConfiguration(std::string_view text, const std::string& file) {
  if (LooksLikeXml(text)) {
    auto document = xml::ParseXml(text);
    if (!document) return Status::Failure(file + ": not well-formed XML: " + document.message());
    TVXArchiveConfig config;
    if (!config.LoadXml(text)) {
      return Status::Failure(file + ": the XML configuration holds no entry (the root element " +
                             "needs one child element per entry)");
    }
    return Status::Ok();
  }
  TVXArchiveConfig config;
  if (!config.LoadText(text)) {
    return Status::Failure(file + ": no entry: the configuration is neither XML nor holds a " +
                           "key=value line (lines end with CR LF)");
  }
  return Status::Ok();
}

Result<std::string> ConfigurationWithEntries(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& entries) {
  TVXArchiveConfig config;
  // Text without an entry is no error here, unlike in CheckConfiguration; the new entries are
  // still written.
  if (!text.empty() && !config.LoadXml(text)) (void)config.LoadText(text);
  TConfig set;
  for (const auto& [key, value] : entries) set.SetValue(Utf8ToWide(key), Utf8ToWide(value));
  (void)config.Merge(set);

  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
  for (const AssocEntry& entry : config.Values()->Keys()) {
    const std::string key = WideToUtf8(platform::AnsiToWide(entry.Key));
    if (!IsXmlName(key)) {
      return Result<std::string>::Failure(
          "configuration key '" + key +
          "' cannot be written as XML (letters, digits, '_', '-' and '.', not starting with a "
          "digit)");
    }
    auto value = EscapeXmlText(WideToUtf8(entry.Value));
    if (!value) {
      return Result<std::string>::Failure("configuration value of '" + key + "' holds a " +
                                          value.message() + ", which XML cannot carry");
    }
    xml.append("  <").append(key).append(">").append(*value).append("</").append(key).append(">\n");
  }
  xml += "</config>\n";
  return xml;
}

Status CheckLanguagePack(std::string_view text, const std::string& file) {
  auto document = xml::ParseXml(text);
  if (!document) return Status::Failure(file + ": not well-formed XML: " + document.message());
  TLanguages languages;
  // A pack that loads but lists no language is refused as well.
  if (!languages.LoadPack(text) || languages.GetLanguages()->empty()) {
    return Status::Failure(file + ": the language pack holds no language (no \"lang\" element " +
                           "with a \"langid\")");
  }
  return Status::Ok();
}

}  // namespace sfx::pack
