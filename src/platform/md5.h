// MD5 (RFC 1321) through the system's cryptography: CNG on Windows, OpenSSL on POSIX.
#pragma once

#include <string>
#include <string_view>

namespace sfx::platform {

// The digest of `bytes` as 32 uppercase hexadecimal digits; empty when the system's
// cryptography is unavailable. Any thread may call it.
std::string Md5Hex(std::string_view bytes);

}  // namespace sfx::platform
