// build --target: where sfxpack finds the stub it builds on when --stub does not name one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/text.h"

namespace sfx::pack {

// The system a package is for, and so which stub it carries.
enum class StubTarget { kWindows, kPosix };

// "sfx-setup.exe" or "sfx-setup".
std::u16string_view StubFileName(StubTarget target);

// The folders that sfxpack looks in for its stubs, in order: its own folder, then the data
// folder of an installation ("<prefix>/share/sfxkit/" beside "<prefix>/bin/"). `exe_folder`
// ends with a path separator; the data folder is worked out from it without touching the disk.
std::vector<WideString> StubFolders(const WideString& exe_folder);

// The first of `folders` that holds the target's stub: a file, or a link that leads to one (the
// build folder links the stubs of its own and of the other system's build, which may not be
// built yet). Fails, naming every place looked at and how to name a stub instead, when none does.
Result<WideString> FindStub(StubTarget target, const std::vector<WideString>& folders);

}  // namespace sfx::pack
