// A cursor over DER, the distinguished encoding of ASN.1 that signatures (PKCS #7) are written
// in: enough of it to walk the few structures verify reads. Works on a view of the caller's
// bytes; every view it returns points into them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sfx::pack {

// Tags of the universal types used here, and of context-specific constructed elements ([n]).
namespace der {
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kObjectIdentifier = 0x06;
inline constexpr uint8_t kSequence = 0x30;
inline constexpr uint8_t kSet = 0x31;
constexpr uint8_t Context(int number) { return static_cast<uint8_t>(0xA0 | number); }
}  // namespace der

struct DerElement {
  uint8_t tag = 0;
  std::string_view content;   // the content octets
  std::string_view encoding;  // tag, length and content
};

class DerReader {
 public:
  explicit DerReader(std::string_view bytes) : rest_(bytes) {}

  bool AtEnd() const { return rest_.empty(); }

  // The next element without consuming it. Nothing when the bytes do not start with a whole
  // element: a tag of one byte (tags above 30 are not used by these structures), a definite
  // length of at most four bytes (DER has no indefinite form), and content that the bytes hold.
  std::optional<DerElement> Peek() const;
  // The next element, consumed; nothing, without moving, as Peek.
  std::optional<DerElement> Next();
  // The next element when it has `tag`, consumed; nothing, without moving, otherwise.
  std::optional<DerElement> Next(uint8_t tag);

 private:
  std::string_view rest_;
};

// The identifier `content` (the content octets of an OBJECT IDENTIFIER) in dotted form, for
// messages: "1.2.840.113549.2.5". Arcs beyond 64 bits, or a cut-short arc, show as "?".
std::string DottedOid(std::string_view content);

}  // namespace sfx::pack
