#include <iconv.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/text_encoding.h"

namespace sfx::platform {

namespace {

struct IconvCloser {
  void operator()(void* handle) const { ::iconv_close(static_cast<iconv_t>(handle)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

// iconv reads suffixes such as "//TRANSLIT" or "//IGNORE" out of the name; a name that holds
// anything but the characters of an encoding name is refused before it reaches iconv.
bool IsPlainEncodingName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == ':';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> DecodeToUtf8(std::string_view encoding_name, std::string_view bytes) {
  if (!IsPlainEncodingName(encoding_name)) return std::nullopt;
  const std::string name(encoding_name);
  const iconv_t raw = ::iconv_open("UTF-8", name.c_str());
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open fails with (iconv_t)-1.
  if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const IconvHandle handle(raw);

  std::string out;
  // Single-byte pages need at most three UTF-8 bytes per byte; other pages grow the buffer.
  out.resize(bytes.size() * 3 + 16);
  char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
  size_t in_left = bytes.size();
  size_t used = 0;
  // The last round passes no input, which writes out any pending shift state.
  bool flushed = false;
  while (!flushed) {
    char* out_next = out.data() + used;
    size_t out_left = out.size() - used;
    const bool flushing = in_left == 0;
    const size_t status = flushing ? ::iconv(raw, nullptr, nullptr, &out_next, &out_left)
                                   : ::iconv(raw, &in, &in_left, &out_next, &out_left);
    used = out.size() - out_left;
    if (status == static_cast<size_t>(-1)) {
      // EILSEQ: a sequence invalid in the encoding; EINVAL: a sequence cut off at the end.
      if (errno != E2BIG) return std::nullopt;
      out.resize(out.size() * 2);
      continue;
    }
    flushed = flushing;
  }
  out.resize(used);
  return out;
}

}  // namespace sfx::platform
