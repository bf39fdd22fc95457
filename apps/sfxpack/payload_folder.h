// build --payload: a folder packed into the zip that becomes the package's "zip" block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "common/result.h"
#include "common/text.h"
#include "platform/directory.h"
#include "platform/scratch_file.h"
#include "progress_meter.h"

namespace sfx::pack {

struct PayloadOptions {
  // SOURCE_DATE_EPOCH: modification times later than this (Unix seconds) are stored as it.
  std::optional<int64_t> newest_time;
  // Counts the files and their bytes as they are packed; may be null.
  ProgressMeter* meter = nullptr;
  // The existing output file, when it has other names (hard links) that might lie in the
  // folder: no file packed may be it.
  std::optional<platform::FileIdentity> output_identity;
};

// Packs the files and folders under `folder` into a zip written to a scratch file beside
// `output` (so the space it takes is on the output's volume); the zip goes away with the
// returned file. The same tree gives the same bytes whatever order the system lists folders
// in and whatever the umask was: entries are sorted by their whole name in the zip (UTF-8
// bytes, folders with their trailing '/'), and the permission bits stored are the owner's, with
// read and execute given to all where the owner has them (0644, 0755, 0444, 0555). Folders
// become folder entries (empty ones included), files keep their modification time.
//
// Refuses, with a message naming the path and the problem, everything the installer could not
// recreate as it is: links and special files, names Windows cannot create, two names in one
// folder that differ only in letter case, and a tree without any file. A missing or unreadable
// folder fails naming it, and so does an `output` that would lie in the folder or below it
// (judged by what the paths lead to, links included) or that is one of the files packed. The
// zip streams to the file, so memory does not grow with the payload.
Result<std::unique_ptr<platform::ScratchFile>> ZipPayloadFolder(const WideString& folder,
                                                                const WideString& output,
                                                                const PayloadOptions& options);

// The permission bits stored for an entry whose own bits are `mode`, as described above.
uint32_t NormalizedMode(uint32_t mode);

}  // namespace sfx::pack
