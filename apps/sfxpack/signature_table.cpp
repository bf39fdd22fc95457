/*
 * Checks that a Windows program's certificate table fits the file around it and is filled by
 * well-formed entries. CheckSignatureTable reads the start of the file, finds the table through
 * the PE headers and compares its extent with the file, the sections and the container. Only a
 * table that passes is read and given to EntriesProblem, which walks its entries and uses
 * DerLength to measure the structure in each. Contradictions come back as a state with a text,
 * read failures as a failed result.
 */
#include "signature_table.h"

#include <algorithm>

#include "pe_image.h"

namespace sfx::pack {
namespace {

// WIN_CERTIFICATE: length (counting these 8 bytes), revision, type, then the certificate.
constexpr size_t kEntryHeaderSize = 8;
constexpr uint16_t kRevision1 = 0x0100;
constexpr uint16_t kRevision2 = 0x0200;
constexpr uint16_t kTypePkcsSignedData = 0x0002;
// Only this much of the file's start is read to find the headers.
constexpr int64_t kHeaderRead = 64 * 1024;
// Signatures are a few kilobytes; a table beyond this is not read whole.
constexpr uint32_t kMaxTableSize = 16 * 1024 * 1024;

// The length of the DER element at the start of `der` (header and content), if its header
// holds together: a definite length of at most four bytes.
std::optional<uint64_t> DerLength(std::string_view der) {
  if (der.size() < 2) return std::nullopt;
  const auto first = static_cast<uint8_t>(der[1]);
  // Short form: the byte is the content length itself, so 30 05 gives 2 + 5 = 7.
  if (first < 0x80) return 2 + uint64_t{first};
  const size_t bytes = first & 0x7F;
  // A count of 0 (byte 0x80) is the indefinite form, which states no length.
  if (bytes == 0 || bytes > 4 || der.size() < 2 + bytes) return std::nullopt;
  uint64_t length = 0;
  // Big-endian: 30 82 01 0A has two length bytes, 0x010A = 266, and gives 2 + 2 + 266 = 270. Four
  // bytes at most cannot overflow the 64-bit sum.
  for (size_t i = 0; i < bytes; ++i) length = length << 8 | static_cast<uint8_t>(der[2 + i]);
  return 2 + bytes + length;
}

SignatureCheck Inconsistent(std::string problem) {
  SignatureCheck check;
  check.state = SignatureCheck::State::kInconsistent;
  check.problem = std::move(problem);
  return check;
}

// Why the entries do not fill `table` exactly; empty when they do. Counts them.
std::string EntriesProblem(std::string_view table, int* count) {
  size_t at = 0;
  while (at < table.size()) {
    const std::string where = "the entry at " + std::to_string(at) + " of the table";
    // Must come before the reads of the header fields; `at` is below the table's size here, so the
    // subtraction cannot wrap.
    if (table.size() - at < kEntryHeaderSize) return where + " is cut short";
    const uint32_t length = Le32(table, at);
    const uint16_t revision = Le16(table, at + 4);
    const uint16_t type = Le16(table, at + 6);
    // The lower bound keeps the subtraction for `der` from wrapping and makes each round move
    // forward; the upper one compares with what is left of the table.
    if (length < kEntryHeaderSize || length > table.size() - at) {
      return where + " claims " + std::to_string(length) + " bytes, which the table does not hold";
    }
    if (revision != kRevision1 && revision != kRevision2) {
      return where + " has revision " + std::to_string(revision) + ", not 1 or 2";
    }
    if (type != kTypePkcsSignedData) {
      return where + " is of type " + std::to_string(type) + ", not PKCS #7 signed data";
    }
    const std::string_view der = table.substr(at + kEntryHeaderSize, length - kEntryHeaderSize);
    const auto der_length = DerLength(der);
    // The structure may be shorter than the entry's content, but not longer. The test for empty
    // guards der[0].
    if (der.empty() || der[0] != 0x30 || !der_length || *der_length > der.size()) {
      return where + " does not hold a PKCS #7 structure (a DER SEQUENCE that fits the entry)";
    }
    ++*count;
    // Each entry is padded to a multiple of 8; the last one's padding may be left out.
    at = std::min<size_t>(table.size(), AlignUp(at + length, 8));
  }
  return {};
}

}  // namespace

Result<SignatureCheck> CheckSignatureTable(const platform::RandomAccessFile& file, int64_t size,
                                           int64_t container_end) {
  std::string head(static_cast<size_t>(std::min(size, kHeaderRead)), '\0');
  auto read = file.ReadAt(0, head.data(), head.size());
  if (!read) return read.status();
  // Cut to what was read, so that the parser does not take the zero filling for file contents.
  head.resize(*read);
  SignatureCheck check;
  auto headers = ParsePeHeaders(head, static_cast<uint64_t>(size));
  if (!headers) return check;  // kNotWindows
  // For this directory the address is an offset in the file, not a virtual address as for the
  // others, so it can be compared with file positions and read from directly.
  const PeDirectory table = headers->directory(kCertificateDirectory);
  if (table.address == 0 && table.size == 0) {
    check.state = SignatureCheck::State::kUnsigned;
    return check;
  }
  const std::string extent = "the certificate table (" + std::to_string(table.size) + " bytes at " +
                             std::to_string(table.address) + ")";
  if (table.address == 0 || table.size == 0) return Inconsistent(extent + " is half empty");
  if (table.address % 8 != 0) return Inconsistent(extent + " does not start at a multiple of 8");
  // Added in 64 bits, as two 32-bit fields could wrap and seem to end at the right place.
  const uint64_t end = uint64_t{table.address} + table.size;
  if (end != static_cast<uint64_t>(size)) {
    return Inconsistent(extent + " ends at " + std::to_string(end) + ", the file at " +
                        std::to_string(size) + "; the signature must come last");
  }
  if (table.address < headers->SectionsEnd()) {
    return Inconsistent(extent + " overlaps the program's sections");
  }
  if (table.address < container_end) {
    return Inconsistent(extent + " overlaps the container, whose blocks end at " +
                        std::to_string(container_end));
  }
  // Tested before the allocation, whose size comes from the file.
  if (table.size > kMaxTableSize) return Inconsistent(extent + " is implausibly large");
  std::string bytes(table.size, '\0');
  auto table_read = file.ReadAt(table.address, bytes.data(), bytes.size());
  if (!table_read) return table_read.status();
  if (*table_read != bytes.size()) return Inconsistent(extent + " is cut short");
  // Entries are counted straight into `check`; on a problem Inconsistent returns a fresh result,
  // so a partial count does not get out.
  if (std::string problem = EntriesProblem(bytes, &check.certificates); !problem.empty()) {
    return Inconsistent(problem);
  }
  check.state = SignatureCheck::State::kConsistent;
  return check;
}

}  // namespace sfx::pack
