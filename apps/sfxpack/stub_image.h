// build --stub: the checks that the file given as the stub is our setup program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/text.h"

namespace sfx::pack {

// Checks that `image`, the whole content of the file named `name`, is our setup program for
// x86-64 as it was built: a Windows program (PE32+) or an ELF program, of that machine, that
// carries container::kStubMarker and no Authenticode signature. Fails with a message naming the
// file and what it is instead (empty, not a program, a program for another machine, a DLL, a
// program without the marker, a signed program).
Status CheckStubImage(std::string_view image, const std::string& name);

// Reads the file given as the stub, at most `max_size` bytes, and checks it with
// CheckStubImage. A finished package is refused first, whatever its size: the installer opens
// the first container it finds, so a package built on it would show the old configuration
// and payload.
Result<std::string> ReadStub(const WideString& path, int64_t max_size);

}  // namespace sfx::pack
