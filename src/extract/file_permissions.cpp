#include "extract/file_permissions.h"

namespace sfx::extract {

namespace {

constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerRead = 0400;
constexpr uint32_t kOrdinaryFile = 0666;

}  // namespace

uint32_t FilePermissions(const zip::ZipEntry& entry) {
  // The Unix mode sits in the high half of the attributes of an entry made on Unix.
  const uint32_t bits = (entry.external_attributes >> 16) & kPermissionBits;
  if (entry.host_system() != zip::kHostUnix || bits == 0) return kOrdinaryFile;
  return bits | kOwnerRead;
}

}  // namespace sfx::extract
