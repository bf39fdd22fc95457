// build --stub: the checks that the file given as the stub is our setup program.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace sfx::pack {

// Checks that `image`, the whole content of the file named `name`, is our setup program for
// x86-64: a Windows program (PE32+) or an ELF program, of that machine, that carries
// container::kStubMarker. Fails with a message naming the file and what it is instead (empty,
// not a program, a program for another machine, a DLL, a program without the marker).
Status CheckStubImage(std::string_view image, const std::string& name);

}  // namespace sfx::pack
