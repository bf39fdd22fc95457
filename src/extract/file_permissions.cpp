#include "extract/file_permissions.h"

namespace sfx::extract {

namespace {

constexpr uint32_t kPermissionBits = 0777;
constexpr uint32_t kOwnerRead = 0400;
constexpr uint32_t kOrdinaryFile = 0666;

}  // namespace

uint32_t FilePermissions(const zip::ZipEntry& entry) {
  const auto mode = entry.unix_mode();
  if (!mode || (*mode & kPermissionBits) == 0) return kOrdinaryFile;
  return (*mode & kPermissionBits) | kOwnerRead;
}

}  // namespace sfx::extract
