// The permission bits an extracted file gets where the system has them (POSIX).
#pragma once

#include <cstdint>

#include "zip/zip_entry.h"

namespace sfx::extract {

// The permission bits for the file of `entry`, as handed to the system when it is created (the
// umask then takes its part, as for any file the user makes): the read, write and execute bits
// a Unix archiver stored, with read for the owner always (a file its owner cannot read is of no
// use to an installation); never set-user-ID, set-group-ID or sticky, which would let a package
// make a program that runs with the installing user's rights for anyone. 0666 for an entry
// without any (made on Windows, or stored as 0): an ordinary file. So sfxpack's 0755 gives
// 0755 & ~umask and 0644 gives 0644 & ~umask.
uint32_t FilePermissions(const zip::ZipEntry& entry);

}  // namespace sfx::extract
