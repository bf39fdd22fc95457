// build --payload: a folder packed into the zip that becomes the package's "zip" block.
#pragma once

#include <memory>

#include "common/result.h"
#include "common/text.h"
#include "platform/scratch_file.h"

namespace sfx::pack {

// Packs the files and folders under `folder` into a zip written to a scratch file beside
// `output` (so the space it takes is on the output's volume); the zip goes away with the
// returned file. Entries come in a fixed order, folder by folder with names sorted by their
// UTF-8 bytes, so the same tree always gives the same entries. Folders become folder entries
// (empty ones included), files keep their modification time and permission bits.
//
// Refuses, with a message naming the path and the problem, everything the installer could not
// recreate as it is: links and special files, names Windows cannot create, two names in one
// folder that differ only in letter case, and a tree without any file. A missing or unreadable
// folder fails naming it, and so does an `output` that would lie in the folder or below it
// (judged by what the paths lead to, links included). The zip streams to the file, so memory
// does not grow with the payload.
Result<std::unique_ptr<platform::ScratchFile>> ZipPayloadFolder(const WideString& folder,
                                                                const WideString& output);

}  // namespace sfx::pack
