// Parsing the central directory into entries.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zip/zip_entry.h"
#include "zip/zip_error.h"

namespace sfx::zip {

// Parses `directory`, the whole central directory, into `entries`. Fails when a header is cut
// short, has a wrong signature, a damaged extra field, lies on another disk, or when the count
// differs from `declared_entries` (a classic end record counts modulo 65,536, which old writers
// relied on past 65,535 entries). Allocates according to the bytes present, not the declared
// count.
ZipStatus ParseCentralDirectory(std::string_view directory, uint64_t declared_entries,
                                bool zip64, std::vector<ZipEntry>* entries);

// Sets each entry's space_end: the next local header offset in file order, or
// `directory_offset` for the last. Entries that share a local header get no space at all.
void AssignEntrySpaces(std::vector<ZipEntry>& entries, uint64_t directory_offset);

// The text that names an entry in messages: "entry 'name'".
std::string EntryLabel(const ZipEntry& entry);

}  // namespace sfx::zip
