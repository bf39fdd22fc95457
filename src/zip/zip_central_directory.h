// Parsing the central directory into entries.
#pragma once

#include <cstdint>
#include <string>

#include "zip/zip_end_record.h"
#include "zip/zip_entry.h"
#include "zip/zip_entry_table.h"
#include "zip/zip_error.h"

namespace sfx::zip {

// Parses the central directory, `size` bytes at file offset `pos` of `reader`'s extent, into
// `entries`. The directory is read in pieces of kDirectoryWindow bytes at most, so that only
// the compact table grows with it. Fails when a header is cut short, has a wrong signature, a
// damaged extra field, lies on another disk, or when the count differs from `declared_entries`
// (a classic end record counts modulo 65,536, which old writers relied on past 65,535
// entries). Nothing is allocated according to the declared count. kNotZip when the bytes do
// not even begin with a header's signature: the directory is not where the end record says.
Status ParseCentralDirectory(const ExtentReader& reader, int64_t pos, uint64_t size,
                             uint64_t declared_entries, bool zip64, ZipEntryTable* entries);

// Bytes of the directory read at once: more than the largest header (46 bytes and three
// fields of up to 65,535 bytes each), and enough that most directories take one read.
inline constexpr size_t kDirectoryWindow = size_t{4} << 20;

// The text that names an entry in messages: "entry 'name'", the name as PrintableText shows it
// (a name may carry escape sequences for the terminal that shows the message).
std::string EntryLabel(const ZipEntry& entry);

// ZipFailure whose detail is the entry's label, ": " and `detail`.
Status EntryFailure(StatusCode code, const ZipEntry& entry,
                    std::initializer_list<TextPiece> detail);

}  // namespace sfx::zip
