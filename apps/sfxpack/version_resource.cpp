// The version resource written for --version-info.
#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "branding.h"
#include "common/text.h"

namespace sfx::pack {
namespace {

// VS_FIXEDFILEINFO: signature, structure version, file version (2 x 32 bits), product version,
// flags mask, flags, system, file type, subtype, date (2 x 32 bits).
constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructureVersion = 0x00010000;
constexpr uint32_t kFixedFlagsMask = 0x3F;
constexpr uint32_t kFileOsWindowsNt = 0x00040004;  // VOS_NT_WINDOWS32
constexpr uint32_t kFileTypeApplication = 1;       // VFT_APP
// US English, Unicode: the string table's name and the translation that points to it.
constexpr char16_t kStringTableName[] = u"040904B0";
constexpr uint16_t kCodePageUnicode = 1200;

using Version = std::array<uint16_t, 4>;

// "1", "1.2", "1.2.3" or "1.2.3.4" at the start of `text`; the rest is given back in `rest`.
std::optional<Version> LeadingVersion(std::string_view text, std::string_view* rest) {
  Version version{};
  size_t at = 0;
  for (size_t part = 0; part < version.size(); ++part) {
    const size_t start = at;
    uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6) {
      value = value * 10 + static_cast<uint32_t>(text[at] - '0');
      ++at;
    }
    if (at == start || value > 0xFFFF) return std::nullopt;
    version[part] = static_cast<uint16_t>(value);
    if (at + 1 < text.size() && text[at] == '.' && text[at + 1] >= '0' && text[at + 1] <= '9' &&
        part + 1 < version.size()) {
      ++at;
    } else {
      break;
    }
  }
  *rest = text.substr(at);
  return version;
}

// One node of the resource: its length, the length of its value (in characters for text, in
// bytes otherwise), its type (1 text, 0 binary), its key, then its value and its children,
// each at a multiple of 4 from the node's start. Nodes start at a multiple of 4 themselves.
std::string Node(std::u16string_view key, std::string_view value, uint16_t value_length, bool text,
                 const std::vector<std::string>& children) {
  std::string out(6, '\0');
  for (const char16_t c : key) AppendLe16(out, static_cast<uint16_t>(c));
  AppendLe16(out, 0);
  out.resize(AlignUp(out.size(), 4), '\0');
  out += value;
  for (const std::string& child : children) {
    out.resize(AlignUp(out.size(), 4), '\0');
    out += child;
  }
  PutLe16(out, 0, static_cast<uint16_t>(out.size()));
  PutLe16(out, 2, value_length);
  PutLe16(out, 4, text ? 1 : 0);
  return out;
}

void AppendVersion(std::string& out, const Version& v) {
  AppendLe32(out, static_cast<uint32_t>(v[0]) << 16 | v[1]);
  AppendLe32(out, static_cast<uint32_t>(v[2]) << 16 | v[3]);
}

}  // namespace

Result<std::string> VersionResource(
    const std::vector<std::pair<std::string, std::string>>& strings) {
  using R = Result<std::string>;
  std::set<std::string> seen;
  Version file_version{};
  std::optional<Version> product_version;
  bool has_file_version = false;
  std::vector<std::string> string_nodes;
  for (const auto& [key, value] : strings) {
    if (std::find(std::begin(kVersionKeys), std::end(kVersionKeys), key) ==
        std::end(kVersionKeys)) {
      std::string known;
      for (const std::string_view k : kVersionKeys) {
        if (!known.empty()) known += ", ";
        known += k;
      }
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, leaving the loop.
      return R::Failure("'" + key + "' is not a version string this sets (" + known + ")");
    }
    if (!seen.insert(key).second) return R::Failure("'" + key + "' given twice");
    std::string_view rest;
    if (key == "FileVersion") {
      const auto version = LeadingVersion(value, &rest);
      if (!version || !rest.empty()) {
        return R::Failure("FileVersion '" + value +
                          "' is not one to four numbers from 0 to 65535 separated by dots");
      }
      file_version = *version;
      has_file_version = true;
    }
    if (key == "ProductVersion") product_version = LeadingVersion(value, &rest);

    const WideString wide_value = Utf8ToWide(value);
    std::string text;
    for (const char16_t c : wide_value) AppendLe16(text, static_cast<uint16_t>(c));
    AppendLe16(text, 0);
    if (text.size() > 30000) return R::Failure("the value of '" + key + "' is too long");
    string_nodes.push_back(
        Node(Utf8ToWide(key), text, static_cast<uint16_t>(wide_value.size() + 1), true, {}));
  }
  if (!product_version && has_file_version) product_version = file_version;

  std::string fixed;
  AppendLe32(fixed, kFixedSignature);
  AppendLe32(fixed, kFixedStructureVersion);
  AppendVersion(fixed, file_version);
  AppendVersion(fixed, product_version.value_or(Version{}));
  AppendLe32(fixed, kFixedFlagsMask);
  AppendLe32(fixed, 0);  // flags: a release build
  AppendLe32(fixed, kFileOsWindowsNt);
  AppendLe32(fixed, kFileTypeApplication);
  AppendLe32(fixed, 0);  // subtype
  AppendLe32(fixed, 0);  // date, high and low: unused
  AppendLe32(fixed, 0);

  std::string translation;
  AppendLe16(translation, kBrandingLanguage);
  AppendLe16(translation, kCodePageUnicode);

  const std::string table = Node(kStringTableName, {}, 0, true, string_nodes);
  const std::string string_info = Node(u"StringFileInfo", {}, 0, true, {table});
  const std::string var =
      Node(u"Translation", translation, static_cast<uint16_t>(translation.size()), false, {});
  const std::string var_info = Node(u"VarFileInfo", {}, 0, true, {var});
  std::string out = Node(u"VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), false,
                         {string_info, var_info});
  if (out.size() > 0xFFFF) return R::Failure("the version strings are too long together");
  return out;
}

}  // namespace sfx::pack
