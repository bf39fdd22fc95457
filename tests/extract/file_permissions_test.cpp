#include "extract/file_permissions.h"

#include <gtest/gtest.h>

namespace sfx::extract {
namespace {

zip::ZipEntry EntryMadeOn(uint8_t host, uint32_t external_attributes) {
  zip::ZipEntry entry;
  entry.version_made_by = static_cast<uint16_t>(host << 8 | 30);
  entry.external_attributes = external_attributes;
  return entry;
}

TEST(FilePermissionsTest, StoredBitsWithoutSpecialBitsAndReadableByTheOwner) {
  const struct {
    uint32_t stored;  // the Unix mode as an archiver stores it, type included
    uint32_t created;
  } cases[] = {
      {0100755, 0755}, {0100644, 0644}, {0100600, 0600}, {0100444, 0444},
      {0100700, 0700}, {0100777, 0777},  // the umask takes its share when the file is made
      {0104755, 0755}, {0102755, 0755}, {0101777, 0777}, {0106711, 0711},  // no special bits
      {0100007, 0407}, {0100200, 0600}, {0100111, 0511},  // the owner can always read
      {0100000, 0666}, {0004000, 0666},                   // no permission bits at all
  };
  for (const auto& test : cases) {
    EXPECT_EQ(FilePermissions(EntryMadeOn(zip::kHostUnix, test.stored << 16)), test.created)
        << std::oct << test.stored;
  }
  // Archivers on Windows store attributes, not modes: an ordinary file.
  EXPECT_EQ(FilePermissions(EntryMadeOn(0, 0x20)), 0666u);
  EXPECT_EQ(FilePermissions(EntryMadeOn(10, 0100755u << 16 | 0x20)), 0666u);
}

}  // namespace
}  // namespace sfx::extract
