// verify: whether a package carries an Authenticode signature, and whether the signature's
// table is where the signature needs it. Certificates and digests are not checked; that is
// the job of a signature checker (osslsigncode verify, Windows itself).
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "platform/file.h"

namespace sfx::pack {

struct SignatureCheck {
  enum class State {
    kNotWindows,    // not a Windows program: nothing to sign
    kUnsigned,      // a Windows program without a certificate table
    kConsistent,    // signed, and the table holds together with the file
    kInconsistent,  // a certificate table that the file contradicts: see `problem`
  };
  State state = State::kNotWindows;
  int certificates = 0;  // entries of the table, when consistent
  std::string problem;
};

// Looks at the certificate table of `file` (`size` bytes), whose container blocks end at
// `container_end` (0: no container). The table is consistent when it starts at a multiple of
// 8 behind the program's sections and the container, ends where the file ends (signing appends
// it; anything after it breaks the signature), and is filled exactly by well-formed entries
// (length, revision 1 or 2, PKCS #7 type, each padded to 8 bytes) whose PKCS #7 data is a DER
// SEQUENCE that fits its entry. Fails only when the file cannot be read.
Result<SignatureCheck> CheckSignatureTable(const platform::RandomAccessFile& file, int64_t size,
                                           int64_t container_end);

}  // namespace sfx::pack
