// The reader's verdict on every file of the shared zip corpus (../shared/testdata/zip-corpus),
// against a table derived from the expected_outcome column of its MANIFEST.tsv.
//
// Where the verdict differs from what the manifest quotes, deliberately:
//  - Damage that only a local header shows (libzip's "local and central headers do not match",
//    a wrong local extra field) does not stop Open, which reads the central directory alone;
//    reading that entry fails with the comparable code.
//  - Bytes after the end record are accepted (testextrabytes, incons-archive-comment-shorter):
//    that is how a signed package looks when it is opened whole.
//  - A NUL in a name (incons-filename-nul-byte) is kept in the decoded name, never cut there;
//    the extraction refuses such names, as it refuses "..", drives and the like.
//  - Entries overlapping others or the central directory open, and refuse to be read.
//  - The encryption header is checked against the byte APPNOTE prescribes (the time's high byte
//    when flag bit 3 is set), so encrypt-1234.zip's wrong password "sample", which libzip lets
//    through on the CRC's byte, fails as a wrong password rather than as bad data.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/zip_names.h"
#include "sfx/build_settings.h"
#include "zip/zip_test_support.h"

namespace sfx::zip {
namespace {

using namespace std::string_literals;
using testing::CorpusFolder;
using testing::EntryRead;
using testing::ReadEntry;

constexpr StatusCode kOk = StatusCode::kOk;
// LZMA and xz entries read where the build decodes them (SFX_ZIP_LZMA), else refused by name.
constexpr StatusCode kLzmaRead = build_settings::kZipLzma ? kOk : StatusCode::kLzmaNotSupported;
constexpr StatusCode kXzRead = build_settings::kZipLzma ? kOk : StatusCode::kXzNotSupported;

// One row of the table: a corpus file and what the reader must make of it. Rows are filled in by
// position, so the order of the fields matters, and a row may stop after its last field that
// differs from the default.
struct CorpusCase {
  std::string file;
  // With anything but kOk the archive must be refused, and the fields below go unused, since no
  // entry can be looked at.
  StatusCode open = kOk;
  // Its length is also the expected number of entries, so an empty list says that the archive
  // opens and holds none.
  std::vector<StatusCode> reads = {};   // per entry in directory order, read without password
  // An empty list skips the check. A list with one empty string does not: it expects a single
  // entry without a name, as in filename_empty.zip.
  std::vector<std::string> names = {};  // UTF-8; checked when given
  // Keyed by the entry's index. Entries without a key are still read, but only their status and
  // size are checked.
  std::map<int, std::string> contents = {};
  bool oem_names = false;  // names decoded from CP437: checked where that is the page
  // Compared for every archive that opens, so the default asserts that prefix_size() is 0;
  // junk-at-start.zip expects 4.
  int64_t prefix = 0;
  // Indices of the entries that must be symlinks. An entry not listed must not be one, so the
  // default is a check as well.
  std::vector<int> symlinks = {};
  // Without a value the comment is not compared. An empty string would be a value, and would
  // demand an empty comment.
  std::optional<std::string> comment = std::nullopt;
};

// The parentheses matter: they select the constructor that makes `count` copies of `code`, where
// braces would list the elements.
std::vector<StatusCode> Repeat(StatusCode code, int count) {
  return std::vector<StatusCode>(count, code);
}

// Sixteen names of 16 characters that walk through code page 437 in order, starting at byte 01:
// the first holds 01 to 10 (hex), the second 11 to 20 and so ends in a space. The last begins at
// F1 and reaches FF one character early, so the no-break space stands there twice. The control
// codes appear as their glyphs, not as control characters.
const std::vector<std::string> kCp437Names = {
    "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►", "◄↕‼¶§▬↨↑↓→←∟↔▲▼ ",  "!\"#$%&'()*+,-./0", "123456789:;<=>?@",
    "ABCDEFGHIJKLMNOP", "QRSTUVWXYZ[\\]^_`", "abcdefghijklmnop",  "qrstuvwxyz{|}~⌂Ç",
    "üéâäàåçêëèïîìÄÅÉ", "æÆôöòûùÿÖÜ¢£¥₧ƒá",  "íóúñÑªº¿⌐¬½¼¡«»░",  "▒▓│┤╡╢╖╕╣║╗╝╜╛┐└",
    "┴┬├─┼╞╟╚╔╩╦╠═╬╧╨", "╤╥╙╘╒╓╫╪┘┌█▄▌▐▀α",  "ßΓπΣσµτΦΘΩδ∞φε∩≡",  "±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0\u00a0"};
// Shared by test.zip and its two variants with junk at the start and at the end, which must list
// the same entries.
const std::vector<std::string> kTestZipNames = {"test", "testdir/", "testdir/test2"};
// Shared by the adjusted and the unadjusted package. Their rows differ only in the prefix, 0
// against 8192, so both ways of counting offsets must lead to the same entries and contents.
const std::vector<std::string> kSfxNames = {"payload/", "payload/readme.txt", "payload/sub/",
                                            "payload/sub/data.bin", "payload/sub/notes.txt"};
// Only the two text files are compared byte for byte; for data.bin, entry 3, the status and the
// size have to do.
const std::map<int, std::string> kSfxContents = {
    {1, "Setup payload readme.\nThis archive follows a stub.\n"}, {4, "second file\n"}};
const std::string kAbac = "aaaaaaaaaaaaaa\nbbbbbbbbbbbbbb\naaaaaaaaaaaaaa\ncccccccccccccc\n";

// The table behind both the coverage test and the verdict test. A row with a code other than kOk
// right after the file name expects Open to fail; a row with kOk and then a code expects the
// archive to open and that entry to fail when read. So incons-cdoffset.zip is refused as a whole,
// while incons-central-crc.zip opens and fails on its only entry. File names must not repeat, and
// a new file in the manifest needs a row here.
const std::vector<CorpusCase>& Cases() {
  // Built once, on the first call, and then shared by reference, so callers may keep pointers and
  // iterators into it.
  static const std::vector<CorpusCase> cases = {
      // Ordinary archives.
      {"libzip/test.zip", kOk, Repeat(kOk, 3), kTestZipNames, {{0, "test\n"}, {2, "test\n"}}},
      {"libzip/testcomment.zip",
       kOk,
       Repeat(kOk, 4),
       {"file1", "file2", "file3", "file4"},
       {{0, "Contents of first file.\n"}, {3, "Contents of fourth file.\n"}},
       false,
       0,
       {},
       "This is the archive comment for the file.\r\n\r\nLong.\r\n\r\nLonger.\r\n"},
      {"libzip/testdeflated.zip", kOk, {kOk}, {"abac-repeat.txt"}, {{0, kAbac}}},
      {"libzip/cm-default.zip",
       kOk,
       Repeat(kOk, 4),
       {"compressible", "uncompressible", "large-compressible", "large-uncompressible"},
       {{0, "aaaaaaaaaaaaaa"}, {1, "uncompressible"}, {2, std::string(8200, '\0')}}},
      {"libzip/fileorder.zip",
       kOk,
       Repeat(kOk, 2),
       {"file1", "file2"},
       {{0, "file1"}, {1, "file2"}}},
      {"libzip/testdir.zip", kOk, Repeat(kOk, 2), {"testdir/", "testdir-noslash/"}},
      {"libzip/testempty.zip", kOk, {}},
      {"libzip/testfile.txt", StatusCode::kNotZip},
      {"libzip/bogus.zip", StatusCode::kNotZip},
      {"libzip/filename_empty.zip", kOk, {kOk}, {""}},
      {"libzip/multidisk.zip", StatusCode::kMultiDisk},
      // Names.
      {"libzip/test-utf8.zip", kOk, {kOk}, {"ÄÖÜäöüßćçĉéèêëē"}},
      {"libzip/test-utf8-unmarked.zip", kOk, {kOk}, {"├ä├û├£├ñ├╢├╝├ƒ─ç├º─ë├⌐├¿├¬├½─ô"}, {}, true},
      {"libzip/test-cp437.zip", kOk, Repeat(kOk, 16), kCp437Names, {}, true},
      {"libzip/test-cp437-fc-utf-8-filename.zip", kOk, {kOk}, {"ÄÖÜßäöü"}},
      {"libzip/test-cp437-comment-utf-8.zip", kOk, Repeat(kOk, 16), kCp437Names, {}, true},
      {"libzip/utf-8-standardization-input.zip",
       kOk,
       {kOk},
       {"ibm437-üéâäàåçêëè.txt"},
       {{0, "Just some placeholder text."}},
       true},
      // Data descriptors and Zip64.
      {"libzip/streamed.zip", kOk, {kOk}, {"-"}, {{0, "a\n"}}},
      {"libzip/streamed-zip64.zip", kOk, {kOk}, {"-"}, {{0, "a\n"}}},
      {"libzip/zip64.zip", kOk, {kOk}, {"-"}, {{0, "a\n"}}},
      {"libzip/zip64-3mf.zip", kOk, {kOk}, {"-"}, {{0, "a\n"}}},
      // The outer archive wins over one hidden in its comment.
      {"libzip/zip64-in-archive-comment.zip", kOk, {kOk}, {"testfile.txt"}, {{0, ""}}},
      {"libzip/bigzero-zip.zip", kOk, {kOk}, {"bigzero.zip"}},
      // Data in front and behind.
      {"libzip/junk-at-start.zip", kOk, Repeat(kOk, 3), kTestZipNames, {{0, "test\n"}}, false, 4},
      {"libzip/junk-at-end.zip", kOk, Repeat(kOk, 3), kTestZipNames, {{0, "test\n"}}},
      {"libzip/testextrabytes.zip", kOk, {kOk}, {"testfile.txt"}},
      {"libzip/zip-in-archive-comment.zip", kOk, {kOk}, {"test"}, {{0, "test\n"}}},
      {"libzip/testfile-long-comment.zip",
       kOk,
       {kOk},
       {"testfile.txt"},
       {},
       false,
       0,
       {},
       std::string(22781, 'X')},
      // Inconsistent archives.
      {"libzip/incons-archive-comment-longer.zip", StatusCode::kBadEndRecord},
      {"libzip/incons-archive-comment-shorter.zip", kOk, {kOk}, {"a"}},
      {"libzip/incons-cdoffset.zip", StatusCode::kBadCentralDirectory},
      {"libzip/incons-cdsize-large.zip", StatusCode::kBadCentralDirectory},
      {"libzip/incons-central-compression-method.zip", kOk, {StatusCode::kLocalHeaderMismatch}},
      {"libzip/incons-central-compsize-larger-toolarge.zip",
       kOk,
       {StatusCode::kLocalHeaderMismatch}},
      {"libzip/incons-central-crc.zip", kOk, {StatusCode::kLocalHeaderMismatch}},
      {"libzip/incons-central-file-comment-longer.zip", StatusCode::kBadCentralDirectory},
      {"libzip/incons-central-magic-bad.zip", StatusCode::kBadCentralDirectory},
      {"libzip/incons-data.zip", kOk, {StatusCode::kCrcMismatch}},
      {"libzip/incons-ef-central-size-wrong.zip", StatusCode::kBadExtraField},
      {"libzip/incons-ef-local-size.zip", kOk, {StatusCode::kBadExtraField}},
      {"libzip/incons-eocd-magic-bad.zip", StatusCode::kNotZip},
      {"libzip/incons-eocd64.zip", StatusCode::kBadEndRecord},
      {"libzip/incons-eocd64-gap.zip", StatusCode::kBadEndRecord},
      {"libzip/incons-file-count-high.zip", StatusCode::kEntryCountMismatch},
      {"libzip/incons-file-count-low.zip", StatusCode::kEntryCountMismatch},
      {"libzip/incons-file-count-overflow.zip", StatusCode::kBadEndRecord},
      {"libzip/incons-filename-nul-byte.zip", kOk, {kOk}, {"te\0t"s}},
      {"libzip/incons-gap-before-cd.zip", kOk, {kOk}, {"test"}},
      {"libzip/incons-gap-before-eocd.zip", kOk, {kOk}, {"test"}},
      {"libzip/incons-gap-before-local.zip", kOk, Repeat(kOk, 2), {"test1", "test2"}},
      {"libzip/incons-local-compression-method.zip", kOk, {StatusCode::kLocalHeaderMismatch}},
      {"libzip/incons-local-crc.zip", kOk, {StatusCode::kLocalHeaderMismatch}},
      {"libzip/incons-local-filename.zip", kOk, {StatusCode::kLocalHeaderMismatch}},
      {"libzip/incons-local-filename-long.zip", kOk, {StatusCode::kBadLocalHeader}},
      {"libzip/incons-local-magic-bad.zip", kOk, {StatusCode::kBadLocalHeader}},
      {"libzip/incons-stored-size.zip", kOk, {StatusCode::kDataTooLong}},
      {"libzip/incons-streamed.zip", kOk, {StatusCode::kBadDataDescriptor}},
      {"libzip/incons-streamed-2.zip", kOk, {StatusCode::kBadDataDescriptor}},
      {"libzip/incons-trailing-garbage.zip", kOk, {StatusCode::kBadCompressedData}},
      {"libzip/incons-zip64-checkcons-overflow.zip", kOk, {StatusCode::kOverlappingEntries}},
      {"libzip/incons-ef-local-dupe-zip64-v1.zip", kOk, {StatusCode::kBadExtraField}},
      // Damaged data and encryption (read here without a password).
      {"libzip/broken.zip",
       kOk,
       {kOk, StatusCode::kCrcMismatch, kOk, StatusCode::kCrcMismatch,
        StatusCode::kBadCompressedData, StatusCode::kPasswordRequired},
       {"storedok", "storedcrcerror", "deflateok", "deflatecrcerror", "deflatezliberror",
        "cryptok"}},
      {"libzip/gap.zip",
       kOk,
       {StatusCode::kCrcMismatch, kOk, kOk},
       {"gap", "second", "third"},
       {{1, "This is the second file."}, {2, "This is the third file."}}},
      {"libzip/hmac-error.zip", kOk, {StatusCode::kAesNotSupported}, {"test.txt"}},
      {"libzip/encrypt.zip",
       kOk,
       {StatusCode::kPasswordRequired, kOk},
       {"encrypted", "plain"},
       {{1, "foo\n"}}},
      {"libzip/encrypt-1234.zip", kOk, {StatusCode::kPasswordRequired}, {"sample.txt"}},
      {"libzip/empty-pkware.zip", kOk, {StatusCode::kPasswordRequired}, {"0"}},
      {"libzip/encrypt-pkware-noentropy.zip",
       kOk,
       {kOk, StatusCode::kPasswordRequired},
       {"plain", "encrypted"},
       {{0, "plain\n"}}},
      {"libzip/encrypt-aes128.zip",
       kOk,
       {kOk, StatusCode::kAesNotSupported},
       {"plain", "encrypted"},
       {{0, "plain\n"}}},
      {"libzip/encrypt-aes256.zip",
       kOk,
       {kOk, StatusCode::kAesNotSupported},
       {"plain", "encrypted"}},
      // Methods other than stored and deflate.
      {"libzip/testbzip2.zip", kOk, {StatusCode::kBzip2NotSupported}, {"abac-repeat.txt"}},
      {"libzip/testbzip2broken.zip", kOk, {StatusCode::kBzip2NotSupported}},
      // LZMA (with an end marker, and without one) and xz, read with matching CRCs.
      {"libzip/testfile-lzma.zip", kOk, {kLzmaRead}, {"abac-repeat.txt"}},
      {"libzip/lzma-no-eos.zip", kOk, {kLzmaRead}, {"testfile-with-eos.data"}},
      {"libzip/testfile-xz.zip", kOk, {kXzRead}, {"abac-repeat.txt"}},
      {"libzip/testfile-zstd.zip", kOk, {StatusCode::kZstdNotSupported}},
      // Duplicate names open; the extraction reports them.
      {"libzip/filename_duplicate.zip",
       kOk,
       Repeat(kOk, 2),
       {"test1", "test1"},
       {{0, "test1\n"}, {1, "test2\n"}}},
      {"libzip/filename_duplicate_empty.zip", kOk, Repeat(kOk, 2), {"", ""}},
      // Padding in extra fields: zeros are zipalign's, anything else is damage.
      {"libzip/extra_field_align_1-0.zip", kOk, {kOk}},
      {"libzip/extra_field_align_1-ff.zip", StatusCode::kBadExtraField},
      {"libzip/extra_field_align_4-ff.zip", kOk, {kOk}},

      {"zip2/linux-7z.zip", kOk, {kOk}, {"你好.txt"}},
      {"zip2/windows-7zip.zip", kOk, {kOk}, {"你好.txt"}},
      {"zip2/chinese.zip", kOk, {kOk}, {"七个房间.txt"}},
      {"zip2/non_utf8.zip",
       kOk,
       Repeat(kOk, 2),
       {"╓╨╬─", "ô·ò╢"},
       {{0, "encoding GB18030"}, {1, "encoding SHIFT_JIS"}},
       true},
      {"zip2/files_and_dirs.zip",
       kOk,
       Repeat(kOk, 3),
       {"file0.txt", "dir1/", "dir2/"},
       {{0, "File at the root.\n"}}},
      {"zip2/mimetype.zip",
       kOk,
       {kOk},
       {"mimetype"},
       {{0, "application/vnd.oasis.opendocument.text"}}},
      {"zip2/extended_timestamp.zip", kOk, Repeat(kOk, 2), {"mimetype", "test.txt"}},
      {"zip2/extended_timestamp_bad.zip", StatusCode::kBadExtraField},
      {"zip2/data_descriptor.zip", kOk, {kOk}, {"hello.txt"}, {{0, "Hello World\n"}}},
      {"zip2/zip64_demo.zip", kOk, {kOk}, {"-"}, {{0, "Hello, world!\n"}}, false, 14},
      {"zip2/zip64_magic_in_filename_1.zip", kOk, {kOk}},
      {"zip2/zip64_magic_in_filename_3.zip", kOk, Repeat(kOk, 2)},
      {"zip2/comment_garbage.zip", kOk, {}, {}, {}, false, 0, {}, "short."},
      {"zip2/misaligned_comment.zip", kOk, {}, {}, {}, false, 0, {}, "short."},
      {"zip2/invalid_offset.zip", StatusCode::kBadCentralDirectory},
      {"zip2/invalid_offset2.zip", StatusCode::kBadEndRecord},
      {"zip2/invalid_cde_number_of_files_allocation_greater_offset.zip", StatusCode::kBadEndRecord},
      {"zip2/deflate64_issue_25.zip", StatusCode::kBadEndRecord},
      {"zip2/raw_deflate64_index_out_of_bounds.zip", kOk, {StatusCode::kDeflate64NotSupported}},
      {"zip2/ignore_encryption_flag.zip", kOk, {StatusCode::kPasswordRequired}, {"plaintext.txt"}},
      {"zip2/aes_archive.zip",
       kOk,
       Repeat(StatusCode::kAesNotSupported, 4),
       {"secret_data_128", "secret_data_192", "secret_data_256", "secret_data_256_uncompressed"}},
      {"zip2/symlink.zip", kOk, {kOk}, {"bar"}, {{0, "foo"}}, false, 0, {0}},
      {"zip2/xz.zip", kOk, {kXzRead}, {"hello.txt"}},
      {"zip2/ppmd.zip", kOk, {StatusCode::kPpmdNotSupported}, {"ipsum.txt"}},
      {"zip2/shrink.zip", kOk, {StatusCode::kShrinkNotSupported}, {"FIRST.TXT"}},
      {"zip2/reduce.zip", kOk, {StatusCode::kReduceNotSupported}, {"first.txt"}},
      {"zip2/implode.zip", kOk, {StatusCode::kImplodeNotSupported}, {"first.txt"}},

      {"go/go-no-datadesc-sig.zip",
       kOk,
       Repeat(kOk, 2),
       {"foo.txt", "bar.txt"},
       {{0, "foo\n"}, {1, "bar\n"}}},

      {"generated/sfx-adjusted.zip", kOk, Repeat(kOk, 5), kSfxNames, kSfxContents},
      {"generated/sfx-unadjusted.zip", kOk, Repeat(kOk, 5), kSfxNames, kSfxContents, false, 8192},
      {"generated/traversal-dotdot.zip",
       kOk,
       Repeat(kOk, 5),
       {"safe/ok.txt", "../evil-parent.txt", "safe/../../evil-nested.txt", "..\\evil-backslash.txt",
        "safe/sub/../ok2.txt"},
       {{0, "ok\n"}}},
      {"generated/traversal-absolute.zip",
       kOk,
       Repeat(kOk, 7),
       {"safe.txt", "/tmp/evil-abs.txt", "C:/evil-drive.txt", "C:\\Windows\\Temp\\evil-drive2.txt",
        "C:evil-drive-relative.txt", "\\\\server\\share\\evil-unc.txt",
        "//server/share/evil-unc2.txt"},
       {{0, "safe\n"}}},
      {"generated/symlink-escape.zip",
       kOk,
       Repeat(kOk, 6),
       {"safe.txt", "ok-link", "link-dotdot", "link-dotdot/evil.txt", "link-abs",
        "link-abs/evil2.txt"},
       {{1, "safe.txt"}, {2, "../outside"}},
       false,
       0,
       {1, 2, 4}},
      // 64 directory entries share one local header: none of them is read.
      {"generated/overlap-bomb.zip", kOk, Repeat(StatusCode::kOverlappingEntries, 64)},
      {"generated/ratio-bomb.zip", kOk, {kOk}, {"zeros.bin"}},
  };
  return cases;
}

// Verdicts that must come before the entry hands out a single byte.
bool RefusedBeforeData(StatusCode code) {
  // Names the codes that may come up with output already handed over: a CRC, a length or a data
  // descriptor can be judged only when the data has been read, and broken compressed data may show
  // after a good beginning. Any other failure, such as a missing password, an unsupported method
  // or a mismatched local header, counts as a refusal up front. A new code falls into that strict
  // group unless it is added here.
  return code != kOk && code != StatusCode::kCrcMismatch && code != StatusCode::kDataTooLong &&
         code != StatusCode::kDataTooShort && code != StatusCode::kBadDataDescriptor &&
         code != StatusCode::kBadCompressedData;
}

// Probes the system's OEM page by decoding three bytes and comparing the result: 80 must give Ç,
// 01 the glyph ☺ and FF the no-break space. The control code is part of the probe because
// kCp437Names expects glyphs for those bytes too.
bool OemPageIs437() { return platform::OemToWide("\x80\x01\xFF") == u"Ç☺\u00a0"; }

// Returns the first column of MANIFEST.tsv, in file order and without removing duplicates.
std::vector<std::string> ManifestFiles(const std::string& folder) {
  std::istringstream manifest(testing::ReadFileBytes(folder + "/MANIFEST.tsv"));
  std::vector<std::string> files;
  std::string line;
  std::getline(manifest, line);  // header
  while (std::getline(manifest, line)) {
    // The name ends at the first tab. In a line without one, find gives npos and substr takes the
    // whole line.
    if (!line.empty()) files.push_back(line.substr(0, line.find('\t')));
  }
  return files;
}

// Finds the corpus for the tests below and skips them where it is not there, so a checkout without
// the shared data does not fail.
class ZipCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = CorpusFolder();
    // GTEST_SKIP returns from SetUp, so the empty result is not dereferenced below, and the test
    // body does not run.
    if (!folder) GTEST_SKIP() << "zip corpus not found under " << SFX_TESTDATA_DIR;
    folder_ = *folder;
  }
  // Kept without a slash at the end; the tests put one in front of the name they add.
  std::string folder_;
};

// Compares the table and the manifest in both directions, so neither a corpus file without a
// verdict nor a row whose file has gone can pass unnoticed.
TEST_F(ZipCorpus, TableCoversTheManifest) {
  std::set<std::string> listed;
  // insert reports false in `second` for a name already there, which catches a file listed in two
  // rows.
  for (const CorpusCase& c : Cases()) EXPECT_TRUE(listed.insert(c.file).second) << c.file;
  std::set<std::string> in_manifest;
  for (const std::string& file : ManifestFiles(folder_)) {
    in_manifest.insert(file);
    EXPECT_EQ(listed.count(file), 1u) << file << " is in MANIFEST.tsv but not in the table";
  }
  for (const std::string& file : listed) {
    EXPECT_EQ(in_manifest.count(file), 1u) << file << " is in the table but not in MANIFEST.tsv";
  }
}

// Opens every file of the table and, where that succeeds, checks the entry count, prefix, comment,
// names, symlinks and then each entry's data. Sharing one reader means that an entry is often read
// right after another that failed, so anything left over from the failure would show up in the
// next verdict.
TEST_F(ZipCorpus, VerdictsMatchTheTable) {
  const bool oem_is_437 = OemPageIs437();
  ZipEntryReader reader;  // one for everything, as a worker thread would
  for (const CorpusCase& c : Cases()) {
    SCOPED_TRACE(c.file);
    // Declared before the archive and so destroyed after it: ReadEntry is given only the archive,
    // and the file has to stay open while entries are read.
    auto file = platform::OpenForReading(Utf8ToWide(folder_ + "/" + c.file));
    ASSERT_THAT(file, IsOk());
    ZipReader archive;
    const Status opened = archive.Open(**file);
    EXPECT_THAT(opened, StatusIs(c.open));
    // A refused archive must also be left empty, not half filled. The loop then moves on to the
    // next row, even if the refusal was not the expected one; the check above has reported that
    // already.
    if (!opened.ok()) {
      EXPECT_EQ(archive.size(), 0u);
      continue;
    }
    // This has to be an ASSERT, because the loop below indexes c.reads by entry. It ends the whole
    // test, so the rows after a wrong count are not checked in that run.
    ASSERT_EQ(archive.size(), c.reads.size());
    EXPECT_EQ(archive.prefix_size(), c.prefix);
    if (c.comment) {
      EXPECT_EQ(archive.comment(), *c.comment);
    }
    // Where the OEM page is not 437, the names of the marked rows would decode to other
    // characters. Only the name check is left out there; the entries are read as usual.
    if (!c.names.empty() && (!c.oem_names || oem_is_437)) {
      // Guards c.names[i] below: a list that is given must name every entry.
      ASSERT_EQ(c.names.size(), archive.size());
      for (size_t i = 0; i < archive.size(); ++i) {
        // Compared as std::string, with its full length. The expected name of
        // incons-filename-nul-byte.zip is a literal with the s suffix, which keeps its NUL and the
        // character after it.
        EXPECT_EQ(WideToUtf8(archive.entry(i).name()), c.names[i]) << "entry " << i;
      }
    }
    for (size_t i = 0; i < archive.size(); ++i) {
      const ZipEntry& entry = archive.entry(i);
      // The cast is needed because the table keeps plain int indices.
      const bool symlink =
          std::count(c.symlinks.begin(), c.symlinks.end(), static_cast<int>(i)) > 0;
      EXPECT_EQ(entry.is_symlink, symlink) << "entry " << i;
      // Read with an empty password, so encrypted entries have to answer kPasswordRequired or, for
      // AES, kAesNotSupported, as the table says.
      const EntryRead read = ReadEntry(archive, i, {}, 256 * 1024, &reader, 1024 * 1024);
      EXPECT_THAT(read.status, StatusIs(c.reads[i])) << "entry " << i;
      // Whatever the archive says, no entry hands out more than it declares.
      EXPECT_LE(read.produced, entry.size) << "entry " << i;
      // A successful read must give exactly the declared size. Together with the bound above, an
      // entry that ends early cannot pass as kOk.
      if (read.status.ok()) {
        EXPECT_EQ(read.produced, entry.size) << "entry " << i;
      }
      if (RefusedBeforeData(read.status.code())) {
        // A caller may then start writing a file with the first byte it gets, without having to
        // undo it for a refusal of this kind.
        EXPECT_EQ(read.produced, 0u) << "entry " << i;
      }
      // Looked up whatever the status was, so a row could also state the data expected from an
      // entry that fails.
      const auto content = c.contents.find(static_cast<int>(i));
      if (content != c.contents.end()) {
        EXPECT_EQ(read.data, content->second) << "entry " << i;
      }
    }
  }
}

// One attempt at one entry with one password. `entry` is the index in directory order, the same
// numbering as in CorpusCase.
struct PasswordCase {
  std::string file;
  size_t entry;
  std::string password;
  StatusCode verdict;
  // Compared with the beginning of the data only, so a long text needs just its first line. An
  // empty string matches anything, and the verdict is then what counts.
  std::string content_start;
};

// The table test reads without a password; here the same archives get right and wrong ones. Most
// wrong passwords are expected as kWrongPassword, while an AES entry stays kAesNotSupported
// whatever is given, and a plain entry reads normally although a password came with it.
TEST_F(ZipCorpus, EncryptedEntriesWithRightAndWrongPasswords) {
  const std::vector<PasswordCase> cases = {
      {"libzip/encrypt.zip", 0, "foo", kOk, "foo\n"},
      {"libzip/encrypt.zip", 0, "notfoo", StatusCode::kWrongPassword, ""},
      {"libzip/encrypt-1234.zip", 0, "1234", kOk,
       "I would love to try or hear the sample audio your app can produce."},
      {"libzip/encrypt-1234.zip", 0, "sample", StatusCode::kWrongPassword, ""},
      {"libzip/empty-pkware.zip", 0, "1", kOk, ""},
      {"libzip/encrypt-pkware-noentropy.zip", 1, "no-entropy", kOk, "encrypted\n"},
      {"libzip/encrypt-pkware-noentropy.zip", 1, "entropy", StatusCode::kWrongPassword, ""},
      {"libzip/broken.zip", 5, "wrong", StatusCode::kWrongPassword, ""},
      {"zip2/ignore_encryption_flag.zip", 0, "any", StatusCode::kWrongPassword, ""},
      // A password does not make AES readable; a plain entry ignores the password.
      {"zip2/aes_archive.zip", 0, "helloworld", StatusCode::kAesNotSupported, ""},
      {"libzip/encrypt-aes128.zip", 0, "foofoofoo", kOk, "plain\n"},
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.password);
    auto file = platform::OpenForReading(Utf8ToWide(folder_ + "/" + c.file));
    ASSERT_TRUE(file.ok());
    ZipReader archive;
    ASSERT_TRUE(archive.Open(**file).ok());
    // Byte by byte too: the decryption must not depend on how the data is cut up.
    for (const size_t capacity : {size_t{1}, size_t{65536}}) {
      // No shared reader is passed here, unlike in the table test, so these attempts do not lean
      // on an earlier one.
      const EntryRead read = ReadEntry(archive, c.entry, c.password, capacity);
      EXPECT_THAT(read.status, StatusIs(c.verdict));
      // substr shortens to what there is, so data that is too short fails the comparison instead
      // of throwing.
      EXPECT_EQ(read.data.substr(0, c.content_start.size()), c.content_start);
      // Stricter than the rule in the table test: each failure expected here is a refusal, so not
      // even one wrongly decrypted byte may come out.
      if (!read.status.ok()) {
        EXPECT_EQ(read.produced, 0u);
      }
    }
  }
}

TEST_F(ZipCorpus, EncryptedDeflateEntryMatchesThePlainCopy) {
  auto file = platform::OpenForReading(Utf8ToWide(folder_ + "/libzip/broken.zip"));
  ASSERT_TRUE(file.ok());
  ZipReader archive;
  ASSERT_TRUE(archive.Open(**file).ok());
  const EntryRead plain = ReadEntry(archive, 2);
  const EntryRead decrypted = ReadEntry(archive, 5, "crypt");
  ASSERT_THAT(decrypted.status, IsOk());
  EXPECT_EQ(decrypted.data, plain.data);
}

// Each archive stands for one source of times. In a ZipTimestamp the second number counts
// nanoseconds, so the NTFS value 415101900 is 4151019 steps of 100 ns, a fraction that a field of
// whole seconds could not hold.
TEST_F(ZipCorpus, TimesFromTheDirectory) {
  // Keeps an archive together with the file it reads. Members are destroyed in reverse order, so
  // the archive goes first and never outlives its file; keep `file` in front.
  struct Opened {
    std::unique_ptr<platform::RandomAccessFile> file;
    ZipReader archive;
  };
  // Returns the pair on the heap, so the archive stays at one address and need not be movable. A
  // temporary result lives until the end of its statement, long enough for the one-line checks
  // below.
  auto open = [&](const std::string& name) {
    auto opened = std::make_unique<Opened>();
    auto file = platform::OpenForReading(Utf8ToWide(folder_ + "/" + name));
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // lambda that returns a pointer.
    EXPECT_TRUE(file.ok());
    opened->file = std::move(*file);
    // Opened through the pointer already stored in the struct, so the archive depends on the file
    // that lives as long as it does.
    EXPECT_TRUE(opened->archive.Open(*opened->file).ok());
    return opened;
  };
  // DOS fields as stored.
  EXPECT_EQ(open("zip2/mimetype.zip")->archive.entry(0).dos_modified(),
            (DosDateTime{1980, 1, 1, 0, 0, 0}));
  // Extended timestamps are UTC: 2012-03-08 16:59:10 -08:00 as the manifest states.
  const auto go = open("go/go-no-datadesc-sig.zip");
  // 16:59:10 at -08:00 is 00:59:10 UTC on the next day, 9 March 2012, which is 1331254750 seconds
  // after 1970. A reader that took the field for local time would be off by whole hours. The
  // second entry is two seconds later.
  EXPECT_EQ(go->archive.entry(0).modified, (ZipTimestamp{1331254750, 0}));
  EXPECT_EQ(go->archive.entry(1).modified, (ZipTimestamp{1331254752, 0}));
  // NTFS times keep their 100 ns resolution.
  EXPECT_EQ(open("libzip/utf-8-standardization-input.zip")->archive.entry(0).modified,
            (ZipTimestamp{1406813401, 415101900}));
  // Without either field only the DOS time tells.
  EXPECT_FALSE(open("libzip/testdeflated.zip")->archive.entry(0).modified.has_value());
}

}  // namespace
}  // namespace sfx::zip
