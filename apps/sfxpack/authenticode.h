// What an Authenticode signature says about the file it signs: the PKCS #7 SignedData of a
// certificate table entry, read as far as verify needs it. Certificates and the signer's
// signature value are not read: who signed is for a signature checker (osslsigncode verify,
// Windows itself) to judge.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "digest.h"

namespace sfx::pack {

// One signature: the outer one of an entry, or one nested in it (dual signing puts a second
// signature, of another digest algorithm, in the first one's unsigned attributes).
struct AuthenticodeSignature {
  // The digest of the file that the signature states (its SpcIndirectDataContent).
  DigestAlgorithm file_algorithm = DigestAlgorithm::kSha256;
  std::string file_digest;
  // What the signer signed: the content octets of the SpcIndirectDataContent, whose digest
  // (`signer_algorithm`) the signer's message-digest attribute holds. A view of the bytes given
  // to ReadAuthenticodeSignatures.
  DigestAlgorithm signer_algorithm = DigestAlgorithm::kSha256;
  std::string_view signed_content;
  std::string message_digest;
};

struct AuthenticodeSignatures {
  size_t length = 0;  // bytes of the outer signature's encoding: whatever follows is not its
  std::vector<AuthenticodeSignature> signatures;  // the outer one first, then those nested
};

// Reads the signature at the start of `entry_data` (the bytes of a certificate table entry
// after its 8-byte header): a ContentInfo of PKCS #7 SignedData whose content is an
// SpcIndirectDataContent for a Windows program (SpcPeImageData), with one signer that carries a
// message-digest attribute; nested signatures the same, to a depth of a few. Bytes after the
// signature are left to the caller. Fails, with a message that names neither file nor entry,
// on any other structure and on digest algorithms other than SHA-1, SHA-256, SHA-384 and
// SHA-512.
Result<AuthenticodeSignatures> ReadAuthenticodeSignatures(std::string_view entry_data);

}  // namespace sfx::pack
