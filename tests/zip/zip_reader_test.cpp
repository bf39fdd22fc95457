// The reader on archives made for each case: the extent of a package, the cost of opening, the
// limits that stop bombs, data descriptors, encryption, names and concurrent reading. The shared
// corpus (zip_corpus_test.cpp) covers archives from other writers.
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/scramble.h"
#include "common/whole_inflate.h"
#include "package/container_file.h"
#include "package/container_writer.h"
#include "platform/threads.h"
#include "platform/zip_names.h"
#include "support/noise.h"
#include "support/package_builder.h"
#include "zip/zip_bytes.h"
#include "zip/zip_entry_reader.h"
#include "zip/zip_format.h"
#include "zip/zip_test_support.h"
#include "zip/zip_writer.h"

namespace sfx::zip {
namespace {

using fixtures::MemoryFile;
using fixtures::ScratchDir;
using testing::BuildArchive;
using testing::DeflatedEntry;
using testing::EntryRead;
using testing::HandEntry;
using testing::ReadEntry;
using testing::RecordingFile;
using testing::StoredEntry;

using fixtures::Noise;

std::string Repetitive(size_t size) {
  std::string text;
  while (text.size() < size) text += "line " + std::to_string(text.size() % 977) + " of a log\n";
  text.resize(size);
  return text;
}

// An archive of `files` (name, content) from the writer.
std::string WriteArchive(const std::vector<std::pair<std::string, std::string>>& files,
                         ZipWriterOptions options = {}) {
  std::string out;
  // The sink appends to `out` by reference, so `out` is complete only once Finish has returned.
  ZipWriter writer(
      [&out](const void* data, size_t size) {
        out.append(static_cast<const char*>(data), size);
        return Status::Ok();
      },
      options);
  for (const auto& [name, content] : files) {
    // The fixed time keeps the archives independent of the clock. These checks are EXPECT because
    // ASSERT returns without a value and does not compile in a function that returns a string.
    EXPECT_TRUE(writer.AddFile(name, MemoryFile(content), {1'700'000'000, 0}).ok());
  }
  EXPECT_TRUE(writer.Finish().ok());
  return out;
}

TEST(ZipReader, ReadsOnlyInsideThePackagesZipBlock) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"setup/app.exe", Noise(100'000, 1)}, {"setup/readme.txt", Repetitive(30'000)}};
  const std::string zip = WriteArchive(files);

  // The package is a 3000-byte stub, a config block and then the ZIP block, so the archive starts
  // well away from offset 0 and a read at a wrong base shows up.
  std::string package;
  ContainerWriter container(SinkToString(package));
  ASSERT_TRUE(container.Begin(std::string(3000, 'M')).ok());
  ASSERT_TRUE(container.AddConfig("program_name=Demo").ok());
  ASSERT_TRUE(container.AddZip(MemoryFile(zip)).ok());
  ASSERT_TRUE(container.Finish().ok());
  // What a signing tool appends after the package was built, with a decoy end record in it.
  std::string trailer = "signature:" + std::string(500, 'S');
  // Signature and 18 zero bytes make 22 bytes, the length of an end record without a comment. It
  // claims no entries, and the four bytes of "tail" behind it keep it from ending the file.
  AppendLe32(trailer, kEndRecordSignature);
  trailer += std::string(18, '\0') + "tail";
  package += trailer;

  ScratchDir dir;
  TVXContainerFile reader;
  ASSERT_TRUE(reader.Open(dir.Write("setup.exe", package)));
  // The container reader supplies the extent that the ZIP reader is given below. The size check
  // makes sure the block holds the archive as it was written, without a transformation.
  const TVXArchiveBlock& block = reader.Blocks()[static_cast<size_t>(reader.IndexOf("zip"))];
  ASSERT_EQ(block.DataSize, static_cast<int64_t>(zip.size()));

  RecordingFile file(package);
  ZipReader archive;
  ASSERT_TRUE(archive.Open(file, {block.DataPos, block.DataSize}).ok());
  // With an extent, the block's start becomes the base and nothing inside the block counts as
  // prefix. The whole-file case below finds the same distance, but reports it as prefix.
  EXPECT_EQ(archive.base(), block.DataPos);
  EXPECT_EQ(archive.prefix_size(), 0);
  ASSERT_EQ(archive.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const EntryRead read = ReadEntry(archive, i);
    EXPECT_THAT(read.status, IsOk());
    EXPECT_EQ(read.data, files[i].second);
  }
  // The recorded range covers opening and reading both entries. It has to be checked before
  // `whole` is opened on the same file, which reads outside the block.
  EXPECT_GE(file.lowest_offset(), block.DataPos);
  EXPECT_LE(file.highest_end(), block.DataPos + block.DataSize);

  // Opened whole, the file still gives the same archive: the decoy leads nowhere, and the
  // stub and blocks in front are taken for unknown data.
  ZipReader whole;
  const Status opened = whole.Open(file);
  ASSERT_THAT(opened, IsOk());
  // Offsets in the archive count from its own first byte, so the bytes in front of the block are
  // exactly what has to be added to them.
  EXPECT_EQ(whole.prefix_size(), block.DataPos);
  EXPECT_EQ(ReadEntry(whole, 1).data, files[1].second);
}

TEST(ZipReader, ExtentOutsideTheFileIsRefused) {
  MemoryFile file(WriteArchive({{"a", "b"}}));
  ZipReader archive;
  // The same reader is used for the three calls, so a refused Open must leave it fit for another
  // one.
  EXPECT_THAT(archive.Open(file, {-1, 10}), StatusIs(StatusCode::kReadFailed));
  // One byte past the end of the file is already too much: the extent must fit exactly.
  EXPECT_THAT(archive.Open(file, {0, static_cast<int64_t>(file.data().size()) + 1}),
              StatusIs(StatusCode::kReadFailed));
  // A negative size gets another code than an extent beyond the file: it is reported as a missing
  // or damaged directory, not as a failed read.
  EXPECT_THAT(archive.Open(file, {1, -1}), StatusIs(StatusCode::kBadCentralDirectory));
}

TEST(ZipReader, OpensTwentyThousandEntriesInTwoReads) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 20'000; ++i) {
    // A name such as data/folder45/file12345.txt has 27 bytes, and a central header adds 46 fixed
    // ones, so the directory comes to over 1 MB. It cannot fit in the 256 KiB tail, which is why a
    // second read is expected.
    files.emplace_back(
        "data/folder" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".txt",
        "content " + std::to_string(i));
  }
  RecordingFile file(WriteArchive(files));
  ZipReader archive;
  ASSERT_TRUE(archive.Open(file).ok());
  ASSERT_EQ(archive.size(), files.size());
  // The last 256 KiB (end record), then the central directory, which is larger.
  EXPECT_EQ(file.reads(), 2);

  // A small entry takes one read, header and data together.
  file.ResetCounts();
  // One reader serves all sampled entries in turn, so state left by one entry would spoil the
  // next.
  ZipEntryReader reader;
  for (size_t i = 0; i < archive.size(); i += 97) {
    const EntryRead read = ReadEntry(archive, i, {}, 4096, &reader);
    ASSERT_THAT(read.status, IsOk());
    EXPECT_EQ(read.data, files[i].second);
  }
  // The division rounds up: 20,000 entries in steps of 97 are 207 samples, the last at index
  // 19,982, and each may cost one read.
  EXPECT_EQ(file.reads(), static_cast<int>((archive.size() + 96) / 97));
}

// A directory larger than one read (kDirectoryWindow) is read in pieces, headers cut at a
// piece's end read again with the next: every entry comes out whole, with what only some
// entries have (a time, a Unicode Path name) where they have it.
TEST(ZipReader, DirectoryLargerThanOneReadIsReadInPieces) {
  std::vector<HandEntry> entries;
  for (int i = 0; i < 40'000; ++i) {
    // Names of 20 to about 400 bytes, so that pieces end anywhere in a header.
    const std::string name = "folder" + std::to_string(i % 97) + "/" +
                             std::string(static_cast<size_t>(i * 7919 % 380), 'n') +
                             std::to_string(i);
    HandEntry entry = StoredEntry(name, "data " + std::to_string(i));
    // The extended timestamp field holds 5 bytes: a flag byte whose lowest bit says a modification
    // time follows, then the time in 32 bits. The time differs per entry, so a value taken from a
    // neighbour is noticed.
    if (i % 3 == 0) {
      AppendLe16(entry.central_extra, kExtraTimestamp);
      AppendLe16(entry.central_extra, 5);
      entry.central_extra.push_back(1);
      AppendLe32(entry.central_extra, 1'600'000'000u + static_cast<uint32_t>(i));
    }
    // The Unicode Path field holds a version byte, the CRC-32 of the raw name and the UTF-8 name,
    // hence 5 bytes plus the text. The CRC must match the raw name for the field to count. Entries
    // divisible by 15 carry this field behind a timestamp, so the parser has to step from one to
    // the other.
    if (i % 5 == 0) {
      const std::string utf8 = "\xc3\xbcnicode/" + std::to_string(i);
      AppendLe16(entry.central_extra, kExtraUnicodePath);
      AppendLe16(entry.central_extra, static_cast<uint16_t>(5 + utf8.size()));
      entry.central_extra.push_back(1);
      AppendLe32(entry.central_extra, Crc32(name));
      entry.central_extra += utf8;
    }
    entries.push_back(std::move(entry));
  }
  RecordingFile file(BuildArchive(entries));
  ZipReader archive;
  ASSERT_TRUE(archive.Open(file).ok());
  ASSERT_EQ(archive.size(), entries.size());
  // Ten megabytes need three pieces of 4 MiB. The fourth leaves room for the headers that are cut
  // at a piece's end and read again.
  EXPECT_LE(file.reads(), 1 + 4);  // the tail, then about 10 MB in pieces of 4 MiB
  for (size_t i = 0; i < entries.size(); ++i) {
    // ASSERT ends the test at the first wrong entry; a shift in the parsing would otherwise report
    // tens of thousands of failures.
    const ZipEntry entry = archive.entry(i);
    ASSERT_EQ(entry.raw_name, entries[i].name) << i;
    ASSERT_EQ(entry.size, entries[i].size) << i;
    // Both directions count: an entry without the field must not inherit a time from the one
    // before.
    ASSERT_EQ(entry.modified.has_value(), i % 3 == 0) << i;
    if (entry.modified) {
      ASSERT_EQ(entry.modified->seconds, 1'600'000'000 + static_cast<int64_t>(i));
    }
    // The raw name stays as the header has it even where the Unicode field supplies the name, so
    // the two are compared with different texts.
    const std::string name = i % 5 == 0 ? "\xc3\xbcnicode/" + std::to_string(i) : entries[i].name;
    ASSERT_EQ(WideToUtf8(entry.name()), name) << i;
  }
  // The first, a middle and the last entry show that the recorded offsets survived the reading in
  // pieces, not just the names.
  for (const size_t i : {size_t{0}, size_t{12'345}, entries.size() - 1}) {
    EXPECT_EQ(ReadEntry(archive, i).data, "data " + std::to_string(i));
  }
}

// Declared sizes are a ceiling: a stream that goes on is stopped at the size, however the
// caller cuts its reads, and one that ends early is an error too.
TEST(ZipReader, DeclaredSizeIsACeiling) {
  const std::string zeros(1 << 20, '\0');
  struct Case {
    HandEntry entry;
    uint64_t declared;
    StatusCode verdict;
  };
  // The declared sizes lie on both sides of the real ones, by a lot and by a single byte. The
  // one-byte cases catch a check that is off by one: "bomb-exact" declares 1,048,575 of 1,048,576
  // bytes.
  std::vector<Case> cases = {
      {DeflatedEntry("bomb", zeros), 1000, StatusCode::kDataTooLong},
      {DeflatedEntry("bomb-exact", zeros), zeros.size() - 1, StatusCode::kDataTooLong},
      {StoredEntry("stored", Noise(5000, 2)), 4000, StatusCode::kDataTooLong},
      {DeflatedEntry("short", zeros), zeros.size() + 1, StatusCode::kDataTooShort},
      {StoredEntry("stored-short", Noise(5000, 2)), 6000, StatusCode::kDataTooShort},
  };
  for (Case& c : cases) {
    // Only the declared size changes. The data and its CRC still describe the full content, so the
    // size is the one thing that can give the expected verdict.
    c.entry.size = c.declared;
    MemoryFile file(BuildArchive({c.entry}));
    ZipReader archive;
    ASSERT_TRUE(archive.Open(file).ok());
    // With 999 and a declared size of 1000, the limit falls one byte into the second read. With 1
    // MiB, the buffer has room for more than is declared, so the declared size has to stop the
    // output, not the buffer.
    for (const size_t capacity : {size_t{1}, size_t{999}, size_t{1} << 20}) {
      SCOPED_TRACE(c.entry.name + " read by " + std::to_string(capacity));
      const EntryRead read = ReadEntry(archive, 0, {}, capacity);
      EXPECT_THAT(read.status, StatusIs(c.verdict));
      EXPECT_LE(read.produced, c.declared);
      // A stream that is too long still hands out the declared number of bytes before the error.
      // One that is too short gives what it has, so only the upper bound holds for it.
      if (c.verdict == StatusCode::kDataTooLong) {
        EXPECT_EQ(read.produced, c.declared);
      }
    }
  }
}

TEST(ZipReader, ReadsDoNotDependOnBufferSize) {
  const std::string noise = Noise(300'000, 3);
  const std::string text = Repetitive(300'000);
  std::vector<HandEntry> entries = {StoredEntry("noise", noise), DeflatedEntry("text", text),
                                    StoredEntry("tiny", "x")};
  // Encrypted, checked against the CRC; and streamed, checked against the time.
  HandEntry secret = StoredEntry("secret", noise);
  secret.flags = kFlagEncrypted;
  // The last byte of the encryption header lets a reader test the password early. Without a data
  // descriptor it is the top byte of the CRC.
  secret.data = testing::Encrypt("pass word", static_cast<uint8_t>(secret.crc >> 24), noise);
  entries.push_back(secret);
  HandEntry streamed = DeflatedEntry("streamed-secret", text);
  streamed.flags = kFlagEncrypted | kFlagDataDescriptor;
  // In a streamed entry the CRC is not known when the encryption header is written, so the high
  // byte of the DOS time takes its place. The text is deflated first and then encrypted; the
  // reader has to undo these in reverse.
  streamed.data = testing::Encrypt("pass word", static_cast<uint8_t>(streamed.dos_time >> 8),
                                   testing::Deflate(text));
  streamed.sizes_in_local_header = false;
  AppendLe32(streamed.descriptor, kDataDescriptorSignature);
  AppendLe32(streamed.descriptor, streamed.crc);
  // The compressed size counts the data as stored, encryption included, so it is taken after
  // `data` has been replaced.
  AppendLe32(streamed.descriptor, static_cast<uint32_t>(streamed.data.size()));
  AppendLe32(streamed.descriptor, static_cast<uint32_t>(text.size()));
  entries.push_back(streamed);
  // The order matches `entries`, since the loop below uses one index for both.
  const std::vector<std::string> expected = {noise, text, "x", noise, text};

  MemoryFile file(BuildArchive(entries));
  ZipReader archive;
  ASSERT_TRUE(archive.Open(file).ok());
  ZipEntryReader reader;
  // The capacities go from a single byte to more than a whole entry; 65537 is one more than a
  // power of two, so that reads do not line up with buffers of such sizes.
  for (const size_t capacity :
       {size_t{1}, size_t{7}, size_t{4096}, size_t{65537}, size_t{1} << 20}) {
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(std::string(archive.entry(i).raw_name) + " read by " + std::to_string(capacity));
      const EntryRead read = ReadEntry(archive, i, "pass word", capacity, &reader);
      EXPECT_THAT(read.status, IsOk());
      // Comparing inside EXPECT_TRUE keeps a failure from printing 300,000 bytes.
      EXPECT_TRUE(read.data == expected[i]);
    }
  }
  // The password check has one byte to go by, so a wrong password can pass it by chance. This one
  // does not for this entry, whose bytes are fixed. No password at all is told apart from a wrong
  // one.
  EXPECT_THAT(ReadEntry(archive, 3, "password").status, StatusIs(StatusCode::kWrongPassword));
  EXPECT_THAT(ReadEntry(archive, 4).status, StatusIs(StatusCode::kPasswordRequired));
}

// Where the build inflates entries whole, an entry read that way gives what streaming gives: the
// same bytes when it is sound, and when it is damaged the same code, message and count of bytes
// handed out, however the caller cuts its reads (into its buffer at once, or in pieces).
TEST(ZipReader, WholeInflationMatchesStreaming) {
  if (!WholeInflater::Create()) GTEST_SKIP() << "this build streams every entry";
  const std::string text = Repetitive(300'000);
  const std::string deflated = testing::Deflate(text);
  struct Case {
    HandEntry entry;
    StatusCode verdict;
  };
  std::vector<Case> cases;
  cases.push_back({DeflatedEntry("sound", text), StatusCode::kOk});
  cases.push_back({DeflatedEntry("tiny", "x"), StatusCode::kOk});
  HandEntry cut = DeflatedEntry("cut", text);
  // The stream breaks off in the middle, which is damage to the compressed data. The "shorter"
  // case differs: its stream ends properly, one byte before the declared size, and is reported as
  // too short.
  cut.data.resize(cut.data.size() / 2);
  cases.push_back({cut, StatusCode::kBadCompressedData});
  HandEntry trailing = DeflatedEntry("trailing", text);
  // The deflate stream itself is sound and gives the full text. Bytes left over behind its final
  // block are still an error.
  trailing.data += "more";
  cases.push_back({trailing, StatusCode::kBadCompressedData});
  HandEntry bad_block = DeflatedEntry("bad-block", text);
  bad_block.data[0] = '\x07';  // final block of the reserved type
  cases.push_back({bad_block, StatusCode::kBadCompressedData});
  HandEntry longer = DeflatedEntry("longer", text);
  longer.size = text.size() - 1;
  cases.push_back({longer, StatusCode::kDataTooLong});
  HandEntry shorter = DeflatedEntry("shorter", text);
  shorter.size = text.size() + 1;
  cases.push_back({shorter, StatusCode::kDataTooShort});
  HandEntry wrong_crc = DeflatedEntry("wrong-crc", text);
  // Flipping one bit of the recorded CRC leaves data and sizes right, so the fault can be found
  // only after the last byte has been produced.
  wrong_crc.crc ^= 1;
  cases.push_back({wrong_crc, StatusCode::kCrcMismatch});
  std::vector<HandEntry> entries;
  for (const Case& c : cases) entries.push_back(c.entry);

  MemoryFile file(BuildArchive(entries));
  ZipReader archive;
  ASSERT_TRUE(archive.Open(file).ok());
  ZipEntryReader whole;
  // The argument 0 makes this reader stream all entries, while `whole` keeps the default and may
  // inflate an entry in one go.
  ZipEntryReader streaming(0);
  // Reads of 7 and 65,536 bytes take the 300,000-byte text in pieces; 1 MiB has room for it at
  // once.
  for (const size_t capacity : {size_t{7}, size_t{65536}, size_t{1} << 20}) {
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].entry.name + " read by " + std::to_string(capacity));
      const EntryRead expected = ReadEntry(archive, i, {}, capacity, &streaming);
      const EntryRead read = ReadEntry(archive, i, {}, capacity, &whole);
      // Streaming is first held to the written verdict and then serves as the reference. Comparing
      // the two readers alone would let a mistake they share go unnoticed.
      EXPECT_THAT(expected.status, StatusIs(cases[i].verdict));
      EXPECT_EQ(read.status.code(), expected.status.code());
      EXPECT_EQ(read.status.message(), expected.status.message());
      EXPECT_EQ(read.produced, expected.produced);
      EXPECT_TRUE(read.data == expected.data);
    }
  }
}

TEST(ZipReader, WrongPasswordThatPassesTheCheckNeverSucceeds) {
  const std::string text = Repetitive(5000);
  HandEntry stored = StoredEntry("stored", text);
  HandEntry deflated = DeflatedEntry("deflated", text);
  for (HandEntry* entry : {&stored, &deflated}) {
    entry->flags = kFlagEncrypted;
    // The check byte comes from the CRC of the plain content, and `data` is replaced by its own
    // encrypted form. The deflated entry is thus encrypted after compression.
    entry->data = testing::Encrypt("right", static_cast<uint8_t>(entry->crc >> 24), entry->data);
  }
  MemoryFile file(BuildArchive({stored, deflated}));
  ZipReader archive;
  ASSERT_TRUE(archive.Open(file).ok());
  // One wrong password in 256 passes the one-byte check; the data must then fail.
  ZipEntryReader reader;
  // Two entries are tried per password, so about one password in 128 gives a pass. Six passes take
  // some 770 guesses on average, and the limit of 3000 ends the loop even if they come late.
  int passed = 0;
  for (int i = 0; i < 3000 && passed < 6; ++i) {
    const std::string password = "guess" + std::to_string(i);
    for (size_t entry = 0; entry < 2; ++entry) {
      const EntryRead read = ReadEntry(archive, entry, password, 8192, &reader);
      if (read.status.code() == StatusCode::kWrongPassword) continue;
      ++passed;
      // Which error appears depends on the wrong bytes: stored data fails its CRC, while a garbled
      // deflate stream can also break or end early.
      EXPECT_TRUE(read.status.code() == StatusCode::kCrcMismatch ||
                  read.status.code() == StatusCode::kBadCompressedData ||
                  read.status.code() == StatusCode::kDataTooShort)
          << password << ": " << read.status.message();
    }
  }
  // Without a single pass the checks in the loop would not have run and the test would say
  // nothing.
  EXPECT_GT(passed, 0);
}

TEST(ZipReader, DataDescriptorLayouts) {
  const std::string content = Repetitive(3000);
  // Builds a streamed entry with one of four descriptor layouts: 12 bytes with 32-bit sizes or 20
  // with 64-bit ones, and 4 more with the signature. `crc_delta` is added to the recorded CRC, so
  // any value but zero makes the descriptor wrong.
  auto streamed = [&](bool signature, bool wide, uint32_t crc_delta) {
    HandEntry entry = DeflatedEntry("streamed", content);
    entry.flags = kFlagDataDescriptor;
    entry.sizes_in_local_header = false;
    if (wide) {
      // A ZIP64 field in the local header announces that the descriptor's sizes are 64-bit. It
      // holds two 8-byte sizes, 16 bytes in all, which are zero because they follow the data.
      AppendLe16(entry.local_extra, kExtraZip64);
      AppendLe16(entry.local_extra, 16);
      AppendLe64(entry.local_extra, 0);
      AppendLe64(entry.local_extra, 0);
    }
    if (signature) AppendLe32(entry.descriptor, kDataDescriptorSignature);
    AppendLe32(entry.descriptor, entry.crc + crc_delta);
    if (wide) {
      AppendLe64(entry.descriptor, entry.data.size());
      AppendLe64(entry.descriptor, content.size());
    } else {
      AppendLe32(entry.descriptor, static_cast<uint32_t>(entry.data.size()));
      AppendLe32(entry.descriptor, static_cast<uint32_t>(content.size()));
    }
    return entry;
  };
  HandEntry missing = streamed(false, false, 0);
  // The flag still promises a descriptor, but the next entry's local header follows the data
  // directly.
  missing.descriptor.clear();
  const struct {
    const char* label;
    HandEntry entry;
    StatusCode verdict;
  } cases[] = {
      {"signature, 32-bit sizes", streamed(true, false, 0), StatusCode::kOk},
      {"no signature, 32-bit sizes", streamed(false, false, 0), StatusCode::kOk},
      {"signature, 64-bit sizes", streamed(true, true, 0), StatusCode::kOk},
      {"no signature, 64-bit sizes", streamed(false, true, 0), StatusCode::kOk},
      {"wrong CRC", streamed(true, false, 1), StatusCode::kBadDataDescriptor},
      {"missing", missing, StatusCode::kBadDataDescriptor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A second entry behind it: the descriptor must end before that entry's header.
    MemoryFile file(BuildArchive({c.entry, StoredEntry("next", "next")}));
    ZipReader archive;
    ASSERT_TRUE(archive.Open(file).ok());
    const EntryRead read = ReadEntry(archive, 0);
    EXPECT_THAT(read.status, StatusIs(c.verdict));
    // The content arrives in full even in the failing cases, because the descriptor stands behind
    // the data and is checked after it.
    EXPECT_EQ(read.data, content);
    EXPECT_EQ(ReadEntry(archive, 1).data, "next");
  }
}

TEST(ZipReader, EntriesThatOverlapAreNotRead) {
  HandEntry first = StoredEntry("first", Noise(1000, 4));
  HandEntry twin = StoredEntry("twin", "claims the first header");
  // The twin has a record in the directory but no local header of its own; its offset 0 leads to
  // the header of `first`.
  twin.write_local_header = false;
  twin.recorded_offset = 0;
  // An entry whose data holds another entry's header and data: the directory lists both.
  HandEntry inner = StoredEntry("inner", "inner data");
  // The inner header has to be built while `inner` is still an ordinary entry. Afterwards its own
  // local header is switched off, so its bytes exist only inside the outer entry's data.
  HandEntry outer = StoredEntry("outer", testing::LocalHeader(inner) + inner.data);
  inner.write_local_header = false;
  // The outer data starts behind a 30-byte local header and the 5 bytes of "outer", so the inner
  // header is at offset 35.
  inner.recorded_offset = kLocalHeaderSize + outer.name.size();
  HandEntry beyond = StoredEntry("beyond", "x");
  beyond.write_local_header = false;
  // An offset of 1 GiB lies far behind the few bytes of this archive.
  beyond.recorded_offset = 1u << 30;

  const struct {
    const char* label;
    std::vector<HandEntry> entries;
    std::vector<StatusCode> verdicts;
  } cases[] = {
      {"shared local header",
       {first, twin},
       {StatusCode::kOverlappingEntries, StatusCode::kOverlappingEntries}},
      {"entry inside another", {outer, inner}, {StatusCode::kOverlappingEntries, StatusCode::kOk}},
      {"header behind the directory",
       {first, beyond},
       {StatusCode::kOk, StatusCode::kOverlappingEntries}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFile file(BuildArchive(c.entries));
    ZipReader archive;
    ASSERT_TRUE(archive.Open(file).ok());
    for (size_t i = 0; i < c.verdicts.size(); ++i) {
      const EntryRead read = ReadEntry(archive, i);
      EXPECT_THAT(read.status, StatusIs(c.verdicts[i])) << i << ": " << read.status.message();
      if (!read.status.ok()) {
        // The overlap is found before any data is handed out, so a caller has nothing to undo.
        EXPECT_EQ(read.produced, 0u);
      }
    }
  }
}

TEST(ZipReader, NameComesFromTheFlagTheUnicodeFieldOrTheOemPage) {
  const std::string raw = "caf\x82.txt";  // CP437 for "café.txt"
  // Takes the CRC as a parameter so that a case can give one that does not belong to the raw name.
  auto with_unicode_field = [&](std::string_view utf8, uint32_t crc) {
    HandEntry entry = StoredEntry(raw, "");
    AppendLe16(entry.central_extra, kExtraUnicodePath);
    AppendLe16(entry.central_extra, static_cast<uint16_t>(5 + utf8.size()));
    entry.central_extra.push_back(1);
    AppendLe32(entry.central_extra, crc);
    entry.central_extra += utf8;
    return entry;
  };
  HandEntry flagged = StoredEntry("naïve €.txt", "");
  flagged.flags = kFlagUtf8;
  const struct {
    const char* label;
    HandEntry entry;
    std::u16string name;
  } cases[] = {
      {"UTF-8 flag", flagged, u"naïve €.txt"},
      {"Unicode Path field", with_unicode_field("ca\xC3\xA9.txt", Crc32(raw)), u"caé.txt"},
      // A tool that renamed the entry without knowing the field left a stale CRC behind.
      {"stale Unicode Path field", with_unicode_field("ca\xC3\xA9.txt", Crc32("other")),
       platform::OemToWide(raw)},
      {"OEM code page", StoredEntry(raw, ""), platform::OemToWide(raw)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFile file(BuildArchive({c.entry}));
    ZipReader archive;
    ASSERT_TRUE(archive.Open(file).ok());
    // The names are UTF-16, so they are compared directly and converted to UTF-8 for the failure
    // message.
    EXPECT_TRUE(archive.entry(0).name() == c.name) << WideToUtf8(archive.entry(0).name());
    // The source of the name has no effect on raw_name, which keeps the header's bytes.
    EXPECT_EQ(archive.entry(0).raw_name, c.entry.name);
  }
  // Where the OEM page is 437, as on POSIX: the table's value.
  if (platform::OemToWide("\x82") == u"é") {
    // The cases above take their expected name from OemToWide itself, so they hold under any OEM
    // page. This checks the conversion against a written-out result.
    EXPECT_EQ(platform::OemToWide(raw), u"café.txt");
  }
}

TEST(ZipReader, ReadersOnSeveralThreadsShareOneArchive) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 16; ++i) {
    files.emplace_back("file" + std::to_string(i),
                       i % 2 ? Noise(70'000, i) : Repetitive(90'000 + i));
  }
  // A real file: the test fixtures' in-memory files count their reads and are not thread-safe.
  ScratchDir dir;
  auto file = platform::OpenForReading(dir.Write("shared.zip", WriteArchive(files)));
  ASSERT_THAT(file, IsOk());
  ZipReader archive;
  ASSERT_TRUE(archive.Open(**file).ok());
  // Each thread counts in its own slot, so no lock is needed.
  std::vector<int> failures(4, 0);
  std::vector<platform::Thread> threads;
  for (size_t t = 0; t < failures.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it. The rest is captured by
    // reference and must outlive the threads, which the joins below ensure.
    threads.emplace_back([&, t] {
      // The archive is shared, but an entry reader holds the state of one entry in progress, so
      // each thread has its own.
      ZipEntryReader reader;
      for (int round = 0; round < 5; ++round) {
        // The start moves with thread and round and the step is 2, so the threads work on
        // different entries at one moment and meet on the same ones at another. A start of 0 or 2
        // takes the repetitive files, a start of 1 the noise.
        for (size_t i = (t + static_cast<size_t>(round)) % 3; i < files.size(); i += 2) {
          // The shift gives the four threads buffers of 8, 16, 32 and 64 KiB, so that their reads
          // do not run in step.
          const EntryRead read = ReadEntry(archive, i, {}, 8192 << t, &reader);
          if (!read.status.ok() || read.data != files[i].second) ++failures[t];
        }
      }
    });
  }
  // The joins must come before the counts are read, as the threads may still be writing them.
  for (platform::Thread& thread : threads) thread.Join();
  for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace sfx::zip
