// Settings are recognised by the MD5 digest of their key name, never by the name itself: the
// program holds only these digests (32 uppercase hexadecimal digits). sfxpack writes entries
// under the names, which the publisher's documentation gives.
#pragma once

#include <string_view>

namespace sfx::setting_digests {

inline constexpr std::string_view kArchiveId = "CAB826F594D60B615F9D58799FDBE8A2";
inline constexpr std::string_view kProgramName = "A5F765F14D81DE7D181BBE2386B11D8A";
inline constexpr std::string_view kDescription = "67DAF92C833C41C95DB874E18FCB2786";
inline constexpr std::string_view kNameFromExe = "8D87B407041705DA26DC18894D96A08C";
inline constexpr std::string_view kLanguage = "8512AE7D57B1396273F76FE6ED341A23";
inline constexpr std::string_view kLanguageShort = "7572559CA86E781BA8FE8073A0B725C6";
inline constexpr std::string_view kAltHosts = "30731636ECEA69A03EA8EC1348E65A57";
inline constexpr std::string_view kDetailsLabelsRu = "61C552720D90E588B39116319FB5FD1D";
inline constexpr std::string_view kDetailsLabels = "8A77AAEF9881CDC73A16C9913F57CA2D";
// "appearance": light, dark or dynamic (the window follows the system's app theme).
inline constexpr std::string_view kAppearance = "9AEEF72F66F72A93610D89BC3BD9502A";
// An entry of the web service's answer, not of the package configuration.
inline constexpr std::string_view kPackageBlocked = "D0F5233FEBB0C3E964968BC9E302721D";

}  // namespace sfx::setting_digests
