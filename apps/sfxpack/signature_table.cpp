#include "signature_table.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "authenticode.h"
#include "digest.h"
#include "pe_image.h"

namespace sfx::pack {
namespace {

// WIN_CERTIFICATE: length (counting these 8 bytes), revision, type, then the certificate.
constexpr size_t kEntryHeaderSize = 8;
constexpr uint16_t kRevision1 = 0x0100;
constexpr uint16_t kRevision2 = 0x0200;
constexpr uint16_t kTypePkcsSignedData = 0x0002;
constexpr int64_t kHeaderRead = 64 * 1024;
// Signatures are a few kilobytes; a table beyond this is not read whole.
constexpr uint32_t kMaxTableSize = 16 * 1024 * 1024;
constexpr size_t kDigestChunk = 1024 * 1024;

constexpr std::string_view kTableInconsistent = "TABLE INCONSISTENT: ";
constexpr std::string_view kSignatureUnreadable = "SIGNATURE UNREADABLE: ";
constexpr std::string_view kDigestMismatch = "DIGEST MISMATCH: ";
constexpr std::string_view kSignatureAltered = "SIGNATURE ALTERED: ";
constexpr std::string_view kContainerNotSigned = "CONTAINER NOT SIGNED: ";

std::string Line(std::string_view what, const std::string& problem) {
  return std::string(what) + problem;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 15]);
  }
  return out;
}

// A signature found in the table, with how messages name it.
struct FoundSignature {
  std::string label;
  AuthenticodeSignature signature;
};

// Reads the entries that fill `table`: each its header, its signature and at most the zero
// padding to 8 bytes after it. Adds a line to `check` for each failure.
void ReadEntries(std::string_view table, SignatureCheck& check,
                 std::vector<FoundSignature>& found) {
  size_t at = 0;
  while (at < table.size()) {
    const std::string where = "the entry at " + std::to_string(at) + " of the table";
    const auto inconsistent = [&](const std::string& problem) {
      check.failures.push_back(Line(kTableInconsistent, where + problem));
    };
    if (table.size() - at < kEntryHeaderSize) return inconsistent(" is cut short");
    const uint32_t length = Le32(table, at);
    const uint16_t revision = Le16(table, at + 4);
    const uint16_t type = Le16(table, at + 6);
    if (length < kEntryHeaderSize || length > table.size() - at) {
      return inconsistent(" claims " + std::to_string(length) +
                          " bytes, which the table does not hold");
    }
    if (revision != kRevision1 && revision != kRevision2) {
      return inconsistent(" has revision " + std::to_string(revision) + ", not 1 or 2");
    }
    if (type != kTypePkcsSignedData) {
      return inconsistent(" is of type " + std::to_string(type) + ", not PKCS #7 signed data");
    }
    ++check.certificates;
    const std::string_view data = table.substr(at + kEntryHeaderSize, length - kEntryHeaderSize);
    auto read = ReadAuthenticodeSignatures(data);
    if (!read) {
      check.failures.push_back(Line(kSignatureUnreadable, where + " " + read.message()));
    } else {
      for (size_t i = 0; i < read->signatures.size(); ++i) {
        std::string label = i == 0 ? "the signature" : "nested signature " + std::to_string(i);
        if (at > 0) label += " of " + where;
        found.push_back({std::move(label), read->signatures[i]});
      }
      // Only zero padding to a multiple of 8 may follow the signature, inside the entry or
      // between it and the next one: bytes hidden there are not signed, yet a tool that looks
      // for an archive from the end of the file would find them.
      const size_t signature_end = at + kEntryHeaderSize + read->length;
      const size_t padded_end = std::min<size_t>(table.size(), AlignUp(signature_end, 8));
      const size_t entry_end = at + length;
      const std::string_view padding = table.substr(signature_end, padded_end - signature_end);
      if (entry_end > padded_end) {
        return inconsistent(" holds " + std::to_string(entry_end - signature_end) +
                            " bytes after its signature, which is more than its padding to 8 " +
                            "bytes; they are not signed");
      }
      if (padding.find_first_not_of('\0') != std::string_view::npos) {
        return inconsistent(" is padded with bytes that are not zeros; they are not signed");
      }
    }
    // Each entry is padded to a multiple of 8; the last one's padding may be left out.
    at = std::min<size_t>(table.size(), AlignUp(at + length, 8));
  }
}

// The bytes of the file that the Authenticode digest leaves out, in order.
struct Excluded {
  int64_t begin;
  int64_t end;
};

// The Authenticode digests of `file` with each of `algorithms`: every byte but `excluded`, in
// one pass.
Result<std::vector<std::string>> FileDigests(const platform::RandomAccessFile& file, int64_t size,
                                             const std::vector<Excluded>& excluded,
                                             const std::vector<DigestAlgorithm>& algorithms) {
  std::vector<std::unique_ptr<Digest>> digests;
  for (const DigestAlgorithm algorithm : algorithms) {
    SFX_ASSIGN_OR_RETURN(std::unique_ptr<Digest> digest, StartDigest(algorithm));
    digests.push_back(std::move(digest));
  }
  std::string buffer(kDigestChunk, '\0');
  int64_t at = 0;
  std::vector<Excluded> gaps = excluded;
  gaps.push_back({size, size});  // what follows the last gap is digested to the file's end
  for (const Excluded& gap : gaps) {
    while (at < gap.begin) {
      const auto want = static_cast<size_t>(std::min<int64_t>(gap.begin - at, kDigestChunk));
      SFX_ASSIGN_OR_RETURN(const size_t read, file.ReadAt(at, buffer.data(), want));
      if (read == 0) return Status::Failure("the file ended while its digest was computed");
      for (const auto& digest : digests) {
        SFX_RETURN_IF_ERROR(digest->Update(std::string_view(buffer.data(), read)));
      }
      at += static_cast<int64_t>(read);
    }
    at = std::max(at, gap.end);
  }
  std::vector<std::string> values;
  for (const auto& digest : digests) {
    SFX_ASSIGN_OR_RETURN(std::string value, digest->Finish());
    values.push_back(std::move(value));
  }
  return values;
}

// The digest of `bytes` with `algorithm`.
Result<std::string> DigestOf(DigestAlgorithm algorithm, std::string_view bytes) {
  SFX_ASSIGN_OR_RETURN(std::unique_ptr<Digest> digest, StartDigest(algorithm));
  SFX_RETURN_IF_ERROR(digest->Update(bytes));
  return digest->Finish();
}

// Compares what the signatures state with the file, adding a line to `check` for each
// mismatch and the algorithm of each match to its digests.
Status CompareDigests(const platform::RandomAccessFile& file, int64_t size,
                      const std::vector<Excluded>& excluded,
                      const std::vector<FoundSignature>& found, SignatureCheck& check) {
  std::vector<DigestAlgorithm> algorithms;
  for (const auto& [label, signature] : found) {
    if (std::find(algorithms.begin(), algorithms.end(), signature.file_algorithm) ==
        algorithms.end()) {
      algorithms.push_back(signature.file_algorithm);
    }
  }
  SFX_ASSIGN_OR_RETURN(const std::vector<std::string> digests,
                       FileDigests(file, size, excluded, algorithms));
  for (const auto& [label, signature] : found) {
    const std::string_view name = DigestName(signature.file_algorithm);
    const size_t index = static_cast<size_t>(
        std::find(algorithms.begin(), algorithms.end(), signature.file_algorithm) -
        algorithms.begin());
    bool good = true;
    if (digests[index] != signature.file_digest) {
      good = false;
      check.failures.push_back(Line(
          kDigestMismatch, "the file's " + std::string(name) + " digest is " + Hex(digests[index]) +
                               ", " + label + " states " + Hex(signature.file_digest) +
                               ": the file was changed after signing"));
    }
    SFX_ASSIGN_OR_RETURN(const std::string content_digest,
                         DigestOf(signature.signer_algorithm, signature.signed_content));
    if (content_digest != signature.message_digest) {
      good = false;
      check.failures.push_back(
          Line(kSignatureAltered, label + ": its signer's message digest does not match the "
                                          "content signed: the digest it states was changed after "
                                          "signing"));
    }
    if (good) check.digests.emplace_back(name);
  }
  return Status::Ok();
}

}  // namespace

Result<SignatureCheck> CheckSignature(const platform::RandomAccessFile& file, int64_t size,
                                      ContainerExtent container) {
  std::string head(static_cast<size_t>(std::min(size, kHeaderRead)), '\0');
  auto read = file.ReadAt(0, head.data(), head.size());
  if (!read) return read.status();
  head.resize(*read);
  SignatureCheck check;
  auto headers = ParsePeHeaders(head, static_cast<uint64_t>(size));
  if (!headers) return check;  // kNotWindows
  const PeDirectory table = headers->directory(kCertificateDirectory);
  if (table.address == 0 && table.size == 0) {
    check.state = SignatureCheck::State::kUnsigned;
    return check;
  }
  check.state = SignatureCheck::State::kSigned;
  const auto fail = [&check](std::string_view what, const std::string& problem) {
    check.failures.push_back(Line(what, problem));
    return check;
  };
  const std::string extent = "the certificate table (" + std::to_string(table.size) + " bytes at " +
                             std::to_string(table.address) + ")";
  // Where the table cannot be read, nothing else can be judged.
  if (table.address == 0 || table.size == 0) {
    return fail(kTableInconsistent, extent + " is half empty");
  }
  const uint64_t end = uint64_t{table.address} + table.size;
  if (end > static_cast<uint64_t>(size)) {
    return fail(kTableInconsistent, extent + " ends at " + std::to_string(end) + ", the file at " +
                                        std::to_string(size) + "; the signature must come last");
  }
  if (table.address < headers->SectionsEnd()) {
    return fail(kTableInconsistent, extent + " overlaps the program's sections");
  }
  if (table.size > kMaxTableSize) return fail(kTableInconsistent, extent + " is implausibly large");

  if (table.address % 8 != 0) {
    fail(kTableInconsistent, extent + " does not start at a multiple of 8");
  }
  if (end < static_cast<uint64_t>(size)) {
    fail(kTableInconsistent, extent + " ends at " + std::to_string(end) + ", the file at " +
                                 std::to_string(size) + "; the signature must come last");
  }
  // What the digest leaves out: the header's checksum, the table's directory entry, the table.
  const std::vector<Excluded> excluded = {
      {static_cast<int64_t>(headers->checksum_at()),
       static_cast<int64_t>(headers->checksum_at()) + 4},
      {static_cast<int64_t>(headers->directory_at(kCertificateDirectory)),
       static_cast<int64_t>(headers->directory_at(kCertificateDirectory)) + 8},
      {static_cast<int64_t>(table.address), static_cast<int64_t>(end)},
  };
  if (container.end > container.begin) {
    const std::string where = "the container (bytes " + std::to_string(container.begin) + " to " +
                              std::to_string(container.end) + ")";
    if (container.end > static_cast<int64_t>(table.address)) {
      fail(kContainerNotSigned, where + " does not end before " + extent +
                                    ", where what is signed ends: the installer would read "
                                    "bytes that the signature does not cover");
    } else if (container.begin < excluded[1].end) {
      fail(kContainerNotSigned,
           where + " overlaps the header fields that the signature leaves out");
    }
  }

  std::string bytes(table.size, '\0');
  auto table_read = file.ReadAt(table.address, bytes.data(), bytes.size());
  if (!table_read) return table_read.status();
  if (*table_read != bytes.size()) return fail(kTableInconsistent, extent + " is cut short");
  std::vector<FoundSignature> found;
  ReadEntries(bytes, check, found);
  if (!found.empty()) SFX_RETURN_IF_ERROR(CompareDigests(file, size, excluded, found, check));
  return check;
}

}  // namespace sfx::pack
