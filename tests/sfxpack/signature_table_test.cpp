// verify's look at a package's signature: the certificate table against the file, the
// signatures it holds, and the digest they state against the file's. The signatures are made
// here as DER, field by field; tests/sfxpack/signing_test.sh checks real ones (osslsigncode).
#include "signature_table.h"

#include <gtest/gtest.h>

#include "authenticode.h"
#include "der_reader.h"
#include "digest.h"
#include "pe_fixture.h"
#include "support/package_builder.h"

namespace sfx::pack {
namespace {

using namespace std::literals;
using State = SignatureCheck::State;

// DER with a definite length, long form from 128 bytes on.
std::string Der(uint8_t tag, std::string_view content) {
  // Tags here are single bytes, which is enough for the tag numbers up to 30 that these structures
  // use.
  std::string out(1, static_cast<char>(tag));
  if (content.size() < 0x80) {
    out.push_back(static_cast<char>(content.size()));
  } else {
    std::string length;
    // Takes the length from its low byte up and puts each byte in front, which gives big-endian
    // order: 300 (0x12C) becomes 01 2C, and with the count byte the field reads 82 01 2C.
    for (size_t n = content.size(); n > 0; n >>= 8) length.insert(0, 1, static_cast<char>(n));
    out.push_back(static_cast<char>(0x80 | length.size()));
    out += length;
  }
  return out.append(content);
}

// The identifiers are kept as their encoded contents, without tag and length, which Oid() adds.
// The first byte holds two numbers: 0x2A is 42, or 1 * 40 + 2, so 1.2; then 86 48 is 6 * 128 + 72,
// so 840.
constexpr std::string_view kSignedData = "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02"sv;
constexpr std::string_view kMessageDigest = "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04"sv;
constexpr std::string_view kIndirectData = "\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x04"sv;
constexpr std::string_view kPeImageData = "\x2B\x06\x01\x04\x01\x82\x37\x02\x01\x0F"sv;
constexpr std::string_view kNestedSignature = "\x2B\x06\x01\x04\x01\x82\x37\x02\x04\x01"sv;
// Besides naming the algorithm, this serves the tests below as a well-formed identifier in a place
// where another is expected.
constexpr std::string_view kSha1 = "\x2B\x0E\x03\x02\x1A"sv;
constexpr std::string_view kSha256 = "\x60\x86\x48\x01\x65\x03\x04\x02\x01"sv;
constexpr std::string_view kMd5 = "\x2A\x86\x48\x86\xF7\x0D\x02\x05"sv;
constexpr std::string_view kRsa = "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01"sv;

std::string Oid(std::string_view oid) { return Der(der::kObjectIdentifier, oid); }
// An algorithm is its identifier and a NULL for the parameters. The `s` suffix matters: as a plain
// literal the two bytes 05 00 would end at the zero and lose it.
std::string Algorithm(std::string_view oid) { return Der(der::kSequence, Oid(oid) + "\x05\x00"s); }

// Uses sfxpack's own digest code for the fixtures too, so these tests show which bytes are
// digested and compared, not that the algorithms are right.
std::string DigestOf(DigestAlgorithm algorithm, std::string_view bytes) {
  auto digest = StartDigest(algorithm);
  EXPECT_TRUE(digest) << digest.message();
  EXPECT_TRUE((*digest)->Update(bytes));
  return *(*digest)->Finish();
}

// What a signature is made of; the defaults make a sound one.
struct SignatureParts {
  // Chooses how the message digest is computed and, unless `digest_oid` says otherwise, which
  // algorithm the signature names.
  DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
  // The one part a test has to supply: left empty, it has the wrong size for either algorithm.
  std::string file_digest = {};  // the file's digest it states
  std::string_view content_type = kIndirectData;
  std::string_view data_type = kPeImageData;
  // Changes only the name written into the signature. The message digest is still made with
  // `algorithm`, so an unknown algorithm can be named without having to compute it.
  std::string_view digest_oid = {};  // empty: the algorithm's
  // Flips one bit of the signer's message digest, leaving the stated file digest as it was.
  bool wrong_message_digest = false;
  int signers = 1;
  std::string nested = {};  // signatures nested in this one's unsigned attributes
};

// A ContentInfo of SignedData as Authenticode writes it.
std::string Signature(const SignatureParts& parts) {
  const std::string_view digest_oid = !parts.digest_oid.empty()                   ? parts.digest_oid
                                      : parts.algorithm == DigestAlgorithm::kSha1 ? kSha1
                                                                                  : kSha256;
  // Holds the two fields without the SEQUENCE header around them, because PKCS #7 takes the
  // message digest over the content without its tag and length. The header is added only in
  // `content_info`; digesting it as well would make every fixture look altered.
  const std::string indirect_content =
      Der(der::kSequence, Oid(parts.data_type) + Der(der::kSequence, "")) +
      Der(der::kSequence, Algorithm(digest_oid) + Der(der::kOctetString, parts.file_digest));
  std::string message_digest = DigestOf(parts.algorithm, indirect_content);
  if (parts.wrong_message_digest) message_digest[0] ^= 1;
  const std::string content_info =
      Der(der::kSequence,
          Oid(parts.content_type) + Der(der::Context(0), Der(der::kSequence, indirect_content)));
  // The signed attributes: the content type, then the message digest that ties the signer to the
  // content. The content type here stays kIndirectData even when `content_type` puts something
  // else into the content itself.
  const std::string attributes =
      Der(der::Context(0),
          Der(der::kSequence,
              Oid("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x03"sv) + Der(der::kSet, Oid(kIndirectData))) +
              Der(der::kSequence,
                  Oid(kMessageDigest) + Der(der::kSet, Der(der::kOctetString, message_digest))));
  // With nothing nested the whole element is left out, since an empty string adds no bytes to the
  // signer.
  const std::string unsigned_attributes =
      parts.nested.empty()
          ? std::string()
          : Der(der::Context(1),
                Der(der::kSequence, Oid(kNestedSignature) + Der(der::kSet, parts.nested)));
  // The issuer is plain text and the signature value 256 letters 's'. The sound cases pass all the
  // same, so CheckSignature compares digests and structure and does not verify the RSA signature
  // or the certificates.
  const std::string signer =
      Der(der::kSequence, Der(der::kInteger, "\x01") + Der(der::kSequence, "issuer and serial") +
                              Algorithm(digest_oid) + attributes + Algorithm(kRsa) +
                              Der(der::kOctetString, std::string(256, 's')) + unsigned_attributes);
  std::string signers;
  // Further signers are copies of the first, so their number is all that is wrong with such a
  // signature.
  for (int i = 0; i < parts.signers; ++i) signers += signer;
  const std::string signed_data =
      Der(der::kSequence, Der(der::kInteger, "\x01") + Der(der::kSet, Algorithm(digest_oid)) +
                              content_info + Der(der::Context(0), "certificates") +
                              Der(der::kSet, signers));
  return Der(der::kSequence, Oid(kSignedData) + Der(der::Context(0), signed_data));
}

// A certificate table entry: length, revision, type, then `data`, padded to 8 bytes.
std::string Entry(std::string_view data, uint16_t revision = 0x0200, uint16_t type = 2) {
  std::string out;
  // The stated length covers the 8 bytes of header, the data and the padding: 13 bytes of data
  // make 21, stated as 24.
  AppendLe32(out, static_cast<uint32_t>(AlignUp(8 + data.size(), 8)));
  AppendLe16(out, revision);
  AppendLe16(out, type);
  out += data;
  // Fills up with zeros to the length stated above; other bytes there are an inconsistency of
  // their own.
  out.resize(AlignUp(out.size(), 8), '\0');
  return out;
}

// Offsets in the headers that MakeProgram writes: the optional header begins at 0x98, and the
// checksum is 64 bytes into it, at 0xD8. If the fixture's headers move, these must follow, or
// FileDigest leaves out the wrong bytes.
constexpr size_t kChecksumAt = 0x98 + 64;
// The data directories begin 112 bytes into a 64-bit program's optional header and take 8 bytes
// each, an offset and a size.
constexpr size_t kDirectoryAt = 0x98 + 112 + 8 * kCertificateDirectory;

// A package: a program whose overlay is a container of 1,000 bytes, padded to 8, and its
// certificate table.
struct Package {
  std::string file;
  ContainerExtent container;
};

// The program with its container, ready to be signed.
Package Unsigned() {
  Package out;
  out.file = testing::MakeProgram({}, std::string(1000, 'k'));
  // Taken before the padding below, so that the extent is exactly the container's 1,000 bytes.
  out.container = {static_cast<int64_t>(out.file.size() - 1000),
                   static_cast<int64_t>(out.file.size())};
  // The certificate table has to start at a multiple of 8. This padding comes before the table and
  // is therefore part of what is digested.
  out.file.resize(AlignUp(out.file.size(), 8), '\0');
  return out;
}

// The Authenticode digest of an unsigned `file`: everything but the checksum and the
// certificate table's directory entry.
std::string FileDigest(const std::string& file, DigestAlgorithm algorithm) {
  // Joins three ranges, skipping the 4 bytes of the checksum and the 8 of the directory entry,
  // both of which change when a program is signed. It must run before Signed(), as it would
  // otherwise digest the table too.
  return DigestOf(algorithm, file.substr(0, kChecksumAt) +
                                 file.substr(kChecksumAt + 4, kDirectoryAt - kChecksumAt - 4) +
                                 file.substr(kDirectoryAt + 8));
}

// `package` with `table` appended and named by the directory entry.
Package Signed(Package package, const std::string& table) {
  // Must come before the table is appended, while the file's size is still the offset at which the
  // table will start. Unlike other data directories, this one holds a file offset and not an
  // address.
  PutLe32(package.file, kDirectoryAt, static_cast<uint32_t>(package.file.size()));
  PutLe32(package.file, kDirectoryAt + 4, static_cast<uint32_t>(table.size()));
  package.file += table;
  // The package came in by value, so one unsigned base can be signed in several ways.
  return package;
}

// The package signed soundly with `algorithm`.
Package SignedWith(DigestAlgorithm algorithm) {
  const Package package = Unsigned();
  SignatureParts parts{.algorithm = algorithm, .file_digest = FileDigest(package.file, algorithm)};
  // Filling in the directory entry does not upset the digest taken above, since that entry is left
  // out of it.
  return Signed(package, Entry(Signature(parts)));
}

SignatureCheck Check(const Package& package) {
  fixtures::MemoryFile file(package.file);
  auto check = CheckSignature(file, static_cast<int64_t>(package.file.size()), package.container);
  EXPECT_TRUE(check) << check.message();
  // An error from the check fails the test at once, and the empty result lets the caller's own
  // comparisons run on.
  return check ? *check : SignatureCheck{};
}

// One failure to a line; an empty string means there were none, and a mismatch prints them all.
std::string Failures(const SignatureCheck& check) {
  std::string all;
  for (const auto& failure : check.failures) all += failure + "\n";
  return all;
}

TEST(SignatureCheckTest, SoundSignaturesMatchTheFile) {
  const SignatureCheck sha256 = Check(SignedWith(DigestAlgorithm::kSha256));
  EXPECT_EQ(sha256.state, State::kSigned);
  EXPECT_EQ(Failures(sha256), "");
  EXPECT_EQ(sha256.certificates, 1);
  EXPECT_EQ(sha256.digests, std::vector<std::string>{"SHA-256"});

  // Dual signing: a SHA-256 signature nested in a SHA-1 one.
  const Package package = Unsigned();
  // Both signatures state a digest of the same unsigned file. Nesting does not change that digest,
  // because everything nested lies in the table.
  const std::string nested =
      Signature({.file_digest = FileDigest(package.file, DigestAlgorithm::kSha256)});
  const std::string outer =
      Signature({.algorithm = DigestAlgorithm::kSha1,
                 .file_digest = FileDigest(package.file, DigestAlgorithm::kSha1),
                 .nested = nested});
  const SignatureCheck dual = Check(Signed(package, Entry(outer)));
  EXPECT_EQ(Failures(dual), "");
  // The outer signature's digest comes first, then the nested one's.
  EXPECT_EQ(dual.digests, (std::vector<std::string>{"SHA-1", "SHA-256"}));

  // Two entries, the last one's padding left out.
  std::string last =
      Entry(Signature({.file_digest = FileDigest(package.file, DigestAlgorithm::kSha256)}));
  // Cuts three zeros of padding and restates the length to match, so that the table ends at no
  // multiple of 8 and is still accepted. The signature must need at least three bytes of padding,
  // or this would cut into it.
  last.resize(last.size() - 3);
  PutLe32(last, 0, static_cast<uint32_t>(last.size()));
  const SignatureCheck two = Check(Signed(package, Entry(outer) + last));
  EXPECT_EQ(Failures(two), "");
  EXPECT_EQ(two.certificates, 2);
}

TEST(SignatureCheckTest, UnsignedAndOtherPrograms) {
  // Bytes after the sections do not make a program signed; with the directory entry left empty,
  // its state is kUnsigned.
  Package unsigned_program{testing::MakeProgram({}, "container"), {}};
  EXPECT_EQ(Check(unsigned_program).state, State::kUnsigned);
  // The literal is split because E and F are hexadecimal digits and would otherwise be read as
  // part of the \x7f escape.
  Package elf{std::string("\x7f"
                          "ELF",
                          4) +
                  std::string(200, '\0'),
              {}};
  EXPECT_EQ(Check(elf).state, State::kNotWindows);
}

// What changed after signing, or was never signed, is found; each failure is a line.
TEST(SignatureCheckTest, WhatTheSignatureDoesNotCover) {
  const Package signed_package = SignedWith(DigestAlgorithm::kSha256);
  Package payload_changed = signed_package;
  // Byte 500 lies in the middle of the container's 1,000, and flipping one bit leaves every size
  // as it was, so only the digest can tell.
  payload_changed.file[payload_changed.container.begin + 500] ^= 1;
  Package sha1_changed = SignedWith(DigestAlgorithm::kSha1);
  sha1_changed.file[sha1_changed.container.begin + 500] ^= 1;
  Package checksum_changed = signed_package;  // left out of the digest
  checksum_changed.file[kChecksumAt] ^= 1;
  Package appended = signed_package;
  // One byte breaks two rules: the table no longer ends with the file, and the byte is in neither
  // the table nor the signed digest.
  appended.file += 'x';
  Package over_container = signed_package;
  // The padding after the container is at most 7 bytes, so 8 more are sure to reach into the
  // table.
  over_container.container.end += 8;

  // A zip hidden behind the signature, inside its entry: the entry and the table grow by it.
  const std::string hidden = "PK\x05\x06" + std::string(20, '\0');
  const Package base = Unsigned();
  const std::string signature =
      Signature({.file_digest = FileDigest(base.file, DigestAlgorithm::kSha256)});
  // The dirty padding below overwrites the entry's last byte, which is padding only if the
  // signature's size is not a multiple of 8.
  ASSERT_NE(signature.size() % 8, 0u) << "the fixture's signature needs padding";
  const std::string sound = Entry(signature);
  std::string stuffed = sound + hidden;
  // The hidden part is 24 bytes, so the entry's length stays a multiple of 8, and Signed() sizes
  // the directory entry to match. All lengths agree, and only the bytes behind the signature give
  // it away.
  PutLe32(stuffed, 0, static_cast<uint32_t>(stuffed.size()));
  std::string dirty_padding = sound;
  // The table is outside the file's digest, so this shows up as an inconsistent table and not as a
  // digest mismatch.
  dirty_padding.back() = 'P';

  const struct {
    const char* name;
    Package package;
    std::vector<std::string> failures;  // the start of each line
  } cases[] = {
      {"payload changed", payload_changed, {"DIGEST MISMATCH: the file's SHA-256 digest is "}},
      {"payload changed, SHA-1", sha1_changed, {"DIGEST MISMATCH: the file's SHA-1 digest is "}},
      {"checksum changed", checksum_changed, {}},
      {"a byte appended",
       appended,
       {"TABLE INCONSISTENT: the certificate table (", "DIGEST MISMATCH: "}},
      {"container reaching into the table",
       over_container,
       {"CONTAINER NOT SIGNED: the container (bytes "}},
      {"a zip in the entry",
       Signed(base, stuffed),
       {"TABLE INCONSISTENT: the entry at 0 of the table holds "}},
      {"padding that is not zeros",
       Signed(base, dirty_padding),
       {"TABLE INCONSISTENT: the entry at 0 of the table is padded with bytes that are not zeros"}},
      {"message digest altered",
       Signed(base, Entry(Signature({.file_digest = FileDigest(base.file, DigestAlgorithm::kSha256),
                                     .wrong_message_digest = true}))),
       {"SIGNATURE ALTERED: the signature: its signer's message digest does not match"}},
  };
  for (const auto& c : cases) {
    const SignatureCheck check = Check(c.package);
    // A package with failures still counts as signed: the state says that there is a signature,
    // the failures what is wrong with it.
    EXPECT_EQ(check.state, State::kSigned) << c.name;
    // The number must match exactly, so that one change does not bring unexpected failures along.
    ASSERT_EQ(check.failures.size(), c.failures.size()) << c.name << ":\n" << Failures(check);
    for (size_t i = 0; i < c.failures.size(); ++i) {
      EXPECT_TRUE(check.failures[i].starts_with(c.failures[i]))
          << c.name << ": " << check.failures[i];
    }
  }
}

TEST(SignatureCheckTest, TablesTheFileContradicts) {
  const Package base = Unsigned();
  const std::string signature =
      Signature({.file_digest = FileDigest(base.file, DigestAlgorithm::kSha256)});
  const std::string table = Entry(signature);
  Package misaligned = Signed(base, table);
  // Four bytes before the table's true start, which is a multiple of 8, so the entry points to an
  // offset that is not.
  PutLe32(misaligned.file, kDirectoryAt,
          static_cast<uint32_t>(misaligned.file.size() - table.size() - 4));
  Package over_sections = Signed(base, table);
  // 0x800 is a multiple of 8, and the size set next runs to the end of the file, so the overlap
  // with the sections is what remains wrong.
  PutLe32(over_sections.file, kDirectoryAt, 0x800);
  PutLe32(over_sections.file, kDirectoryAt + 4,
          static_cast<uint32_t>(over_sections.file.size() - 0x800));
  Package half_empty = Signed(base, table);
  // Leaves an offset with a size of 0, which is neither an absent table nor a usable one.
  PutLe32(half_empty.file, kDirectoryAt + 4, 0);
  std::string too_long = table;
  // The entry claims 8 bytes more than the whole table has.
  PutLe32(too_long, 0, static_cast<uint32_t>(table.size() + 8));
  const struct {
    const char* name;
    Package package;
    const char* failure;
  } cases[] = {
      {"misaligned", misaligned, "does not start at a multiple of 8"},
      {"half empty", half_empty, "is half empty"},
      {"over the sections", over_sections, "overlaps the program's sections"},
      {"revision", Signed(base, Entry(signature, 0x0300)), "has revision 768"},
      {"type", Signed(base, Entry(signature, 0x0200, 1)), "is of type 1"},
      {"entry longer than the table", Signed(base, too_long), "claims "},
      {"entries short of the table", Signed(base, table + "1234"), "is cut short"},
  };
  for (const auto& c : cases) {
    const SignatureCheck check = Check(c.package);
    EXPECT_EQ(check.state, State::kSigned) << c.name;
    // Looks for the text anywhere in the failures, as a wrong table may break more than one rule.
    EXPECT_NE(Failures(check).find(c.failure), std::string::npos)
        << c.name << ": " << Failures(check);
  }
}

// Signatures that are not Authenticode signatures of a Windows program, as verify reads them.
TEST(SignatureCheckTest, UnreadableSignatures) {
  // Right in size for SHA-256 and the digest of no particular file: reading a signature does not
  // compare it with one.
  const std::string digest(32, 'd');
  // Each case spoils one thing, going from the outer structure inwards. The signature cut to 300
  // bytes still states its full length, so it is no whole element; the broken nested one is a
  // whole SEQUENCE whose content is not signed data.
  const struct {
    const char* name;
    std::string data;
    const char* problem;
  } cases[] = {
      {"no DER", "not DER at all", "does not hold a PKCS #7 structure"},
      {"cut short", Signature({.file_digest = digest}).substr(0, 300),
       "does not hold a PKCS #7 structure"},
      {"not signed data", Der(der::kSequence, Oid(kSha1) + Der(der::Context(0), "")),
       "does not hold PKCS #7 signed data"},
      {"other content", Signature({.file_digest = digest, .content_type = kSha1}),
       "is not an Authenticode signature"},
      {"not a program", Signature({.file_digest = digest, .data_type = kSha1}),
       "does not sign a Windows program"},
      {"MD5", Signature({.file_digest = digest, .digest_oid = kMd5}),
       "uses the digest algorithm 1.2.840.113549.2.5 for its file's digest, which verify does not "
       "know"},
      {"digest of the wrong size", Signature({.file_digest = "short"}),
       "does not state a SHA-256 digest of the file (32 bytes)"},
      {"two signers", Signature({.file_digest = digest, .signers = 2}),
       "does not have exactly one signer"},
      {"broken nested signature",
       Signature({.file_digest = digest, .nested = Der(der::kSequence, "x")}),
       "has a nested signature that does not hold PKCS #7 signed data"},
  };
  for (const auto& c : cases) {
    auto read = ReadAuthenticodeSignatures(c.data);
    EXPECT_FALSE(read) << c.name;
    EXPECT_NE(read.message().find(c.problem), std::string::npos)
        << c.name << ": " << read.message();
  }
  // The same, in a package: a line of its own, and the check goes on.
  const Package base = Unsigned();
  // With no digest to be read from it, the signature draws this one line and no digest mismatch.
  const SignatureCheck check = Check(Signed(base, Entry(cases[0].data)));
  EXPECT_EQ(Failures(check),
            "SIGNATURE UNREADABLE: the entry at 0 of the table does not hold a PKCS #7 structure "
            "(a DER SEQUENCE)\n");
}

TEST(DerReaderTest, TakesWholeElementsOnly) {
  // Literals are split after an escape because a and b are hexadecimal digits and would be taken
  // into it, and the `s` suffix keeps the zero bytes. 04 81 02 states a length of 2 in the long
  // form, which the reader takes as well as the short one.
  const std::pair<std::string, bool> cases[] = {
      {"\x04\x02"
       "ab"s,
       true},
      {"\x04\x81\x02"
       "ab"s,
       true},  // long form
      {"\x04\x03"
       "ab"s,
       false},  // content beyond the input
      {"\x04\x80"
       "ab\x00\x00"s,
       false},                   // indefinite length
      {"\x1F\x01\x00"s, false},  // a tag number above 30
      {"\x04\x85\x00\x00\x00\x00\x02"
       "ab"s,
       false},  // five length bytes
      {"\x04"s, false},
  };
  for (const auto& [bytes, whole] : cases) {
    DerReader reader(bytes);
    const auto element = reader.Next();
    EXPECT_EQ(element.has_value(), whole) << ::testing::PrintToString(bytes);
    if (element) {
      EXPECT_EQ(element->content, "ab");
      EXPECT_TRUE(reader.AtEnd());
    } else {
      EXPECT_FALSE(reader.AtEnd());  // not moved
    }
  }
  const std::string empty_octets = "\x04\x00"s;
  DerReader wrong_tag(empty_octets);
  // Asking for another tag fails without moving on, so the same element can then be read by its
  // right tag. An element with no content is still a whole one.
  EXPECT_FALSE(wrong_tag.Next(der::kSequence));
  EXPECT_TRUE(wrong_tag.Next(der::kOctetString));
  // The first byte 0x60 is 96, or 2 * 40 + 16, which gives 2.16.
  EXPECT_EQ(DottedOid(kSha256), "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(DottedOid(kMd5), "1.2.840.113549.2.5");
  // 0x2A gives 1.2, but 0x86 has its high bit set, which says that another byte follows; as none
  // does, the number is shown as a question mark.
  EXPECT_EQ(DottedOid("\x2A\x86"sv), "1.2.?");
}

}  // namespace
}  // namespace sfx::pack
