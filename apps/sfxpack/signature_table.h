// verify: whether a package carries an Authenticode signature, and whether that signature
// covers the file as it is: the digest it states against the file's, the certificate table
// against the file, and the container within what is signed. Who signed is not judged
// (certificates and the signer's signature value are not checked): that is the job of a
// signature checker (osslsigncode verify, Windows itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/file.h"

namespace sfx::pack {

struct SignatureCheck {
  enum class State {
    kNotWindows,  // not a Windows program: nothing to sign
    kUnsigned,    // a Windows program without a certificate table
    kSigned,      // a certificate table: good when `failures` is empty
  };
  State state = State::kNotWindows;
  int certificates = 0;  // entries of the table that were read
  // The digest algorithms of the signatures whose digest matches the file ("SHA-256"), in the
  // order of the signatures (an entry's own, then those nested in it).
  std::vector<std::string> digests;
  // One line for each failure, starting with what failed in capitals: "TABLE INCONSISTENT",
  // "SIGNATURE UNREADABLE", "DIGEST MISMATCH", "SIGNATURE ALTERED", "CONTAINER NOT SIGNED".
  std::vector<std::string> failures;
};

// The container of a package: from its header to the end of its last block. Empty when the
// file has none.
struct ContainerExtent {
  int64_t begin = 0;
  int64_t end = 0;
};

// Looks at the signature of `file` (`size` bytes). Signed, it is good when:
// - the certificate table starts at a multiple of 8 behind the program's sections and ends the
//   file (signing appends it; anything after it breaks the signature);
// - it is filled exactly by well-formed entries (length, revision 1 or 2, PKCS #7 type), each a
//   readable Authenticode signature followed by at most its zero padding to 8 bytes, and
//   nothing else (bytes hidden there are not signed);
// - the Authenticode digest of the file (all of it but the header's checksum, the certificate
//   table's directory entry and the table) equals the one each signature states, and each
//   signer's message digest matches the content it signed;
// - `container` lies wholly within what the digest covers, so that the installer reads only
//   signed bytes.
// Fails only when the file cannot be read or the system cannot compute a digest.
Result<SignatureCheck> CheckSignature(const platform::RandomAccessFile& file, int64_t size,
                                      ContainerExtent container);

}  // namespace sfx::pack
