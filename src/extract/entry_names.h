// Turning an entry's name into a path inside the destination folder, or refusing it.
#pragma once

#include <vector>

#include "common/text.h"
#include "zip/zip_error.h"

namespace sfx::extract {

// Splits `name` into the folder and file names of a relative path. Slashes and backslashes both
// separate parts (archives made on Windows use either); empty parts and "." are dropped.
// Refuses, whatever the system the extraction runs on, so that a package behaves the same
// everywhere:
//  - kUnsafeName: names that would leave the destination folder or name another place: an
//    empty name, a leading separator, a ".." part, a ':' anywhere (a drive letter, an NTFS
//    stream);
//  - kReservedName: parts Windows cannot store or would store under another name: control
//    characters (NUL included), any of < > " | ? *, a trailing dot or blank, device names
//    (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with or without an extension);
//  - kLockName: a first part that is, in any letter case, the name of the file by which an
//    extraction holds its destination folder (platform::kFolderLockName).
// On refusal `parts` is left empty.
StatusCode SplitEntryName(const WideString& name, std::vector<WideString>* parts);

// A form of a path for comparing names as Windows does: letter case folded for ASCII, Latin-1,
// Greek and Cyrillic letters.
WideString FoldNameCase(WideString path);

}  // namespace sfx::extract
