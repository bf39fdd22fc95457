#include "extract/extractor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "extract/entry_names.h"
#include "extract/temporary_names.h"
#include "platform/extract_files.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "support/package_builder.h"
#include "support/running_process.h"
#include "zip/zip_test_support.h"

namespace sfx::extract {
namespace {

namespace fs = std::filesystem;
using fixtures::Le16;
using fixtures::Le32;
using fixtures::ScratchDir;
using zip::ZipReader;
using zip::testing::BuildArchive;
using zip::testing::DeflatedEntry;
using zip::testing::HandEntry;
using zip::testing::StoredEntry;

// An extended-timestamp extra field with the modification time only.
std::string ModifiedField(uint32_t unix_time) {
  return Le16(0x5455) + Le16(5) + std::string(1, '\x01') + Le32(unix_time);
}

HandEntry WithTime(HandEntry entry, uint32_t unix_time) {
  entry.local_extra = ModifiedField(unix_time);
  entry.central_extra = ModifiedField(unix_time);
  return entry;
}

HandEntry Folder(std::string name) {
  HandEntry entry = StoredEntry(std::move(name), "");
  entry.external_attributes = (040755u << 16) | 0x10;
  return entry;
}

// Events answered from a script, with a log of what was asked and reported.
class ScriptedEvents final : public ExtractEvents {
 public:
  bool overwrite = true;
  bool keep_bad_crc = false;
  bool stop_on_skip = true;
  int cancel_at_check = -1;  // CheckTermination returns true from this call on (0 = first)
  std::function<void()> at_checksum_question;  // called when ChecksumError is asked
  std::function<void()> at_folder_in_use;      // called when FolderInUse is told

  std::vector<std::string> skipped;  // "name code"
  Status last_failure;               // of the last entry skipped for a failure
  std::vector<std::string> questions;
  std::vector<ExtractProgress> progress;
  std::vector<std::string> folders_in_use;

  bool CheckTermination() override {
    return stopped_ || (cancel_at_check >= 0 && checks_++ >= cancel_at_check);
  }
  void Progress(const ExtractProgress& report) override { progress.push_back(report); }
  bool ExtractOverwrite(const WideString& path) override {
    questions.push_back("overwrite " + fs::path(WideToUtf8(path)).filename().string());
    return overwrite;
  }
  bool ChecksumError(const WideString& path) override {
    questions.push_back("crc " + fs::path(WideToUtf8(path)).filename().string());
    if (at_checksum_question) at_checksum_question();
    return keep_bad_crc;
  }
  void SkippedEntry(const WideString& path, SkipReason reason, const Status& status) override {
    skipped.push_back(fs::path(WideToUtf8(path)).filename().string() + " " +
                      std::to_string(static_cast<int32_t>(status.code())));
    const bool declined = reason == SkipReason::stFileExists;
    if (!declined) last_failure = status;
    if (stop_on_skip && !declined) stopped_ = true;
  }
  void FolderInUse(const WideString& folder) override {
    folders_in_use.push_back(WideToUtf8(folder));
    if (at_folder_in_use) at_folder_in_use();
  }

 private:
  bool stopped_ = false;
  int checks_ = 0;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every path under `root`, relative, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> paths;
  if (!fs::exists(root)) return paths;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    paths.push_back(fs::relative(item.path(), root).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

int64_t ModifiedSeconds(const fs::path& path) {
  const auto since_epoch = fs::last_write_time(path) - fs::file_time_type::clock::now() +
                           std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::round<std::chrono::seconds>(since_epoch).count();
}

class ExtractorTest : public ::testing::Test {
 protected:
  // Extracts `entries` into <scratch>/out.
  Status Extract(const std::vector<HandEntry>& entries, std::string password = {}) {
    file_ = std::make_unique<fixtures::MemoryFile>(BuildArchive(entries));
    const Status opened = archive_.Open(*file_);
    EXPECT_THAT(opened, IsOk());
    ExtractOptions options;
    options.destination = Utf8ToWide(Out().string());
    options.password = std::move(password);
    options.progress_step = 4096;
    options.zone_mark = zone_mark_;
    return extractor_.Extract(archive_, options, events_);
  }
  fs::path Root() const { return fs::path(WideToUtf8(scratch_.PathOf(""))); }
  fs::path Out() const { return Root() / "out"; }
  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((Out() / relative).parent_path());
    std::ofstream(Out() / relative, std::ios::binary) << bytes;
  }

  ScratchDir scratch_;
  std::unique_ptr<fixtures::MemoryFile> file_;
  ZipReader archive_;
  Extractor extractor_;
  ScriptedEvents events_;
  platform::ZoneMark* zone_mark_ = nullptr;
};

TEST_F(ExtractorTest, ExtractsTreeWithContentsAndTimes) {
  std::string big;
  for (int i = 0; big.size() < 1200000; ++i)
    big += "line " + std::to_string(i * 7919 % 100003) + "\n";
  const Status status = Extract({
      WithTime(Folder("docs/"), 1500000000),
      WithTime(StoredEntry("docs/readme.txt", "hello"), 1600000000),
      WithTime(DeflatedEntry("bin/data/big.log", big), 1700000000),
      StoredEntry("empty.txt", ""),
      Folder("empty folder/"),
  });
  ASSERT_THAT(status, IsOk());
  EXPECT_TRUE(events_.skipped.empty());
  EXPECT_EQ(Tree(Out()),
            (std::vector<std::string>{"bin", "bin/data", "bin/data/big.log", "docs",
                                      "docs/readme.txt", "empty folder", "empty.txt"}));
  EXPECT_EQ(ReadText(Out() / "docs/readme.txt"), "hello");
  EXPECT_EQ(ReadText(Out() / "bin/data/big.log"), big);
  EXPECT_EQ(ModifiedSeconds(Out() / "docs/readme.txt"), 1600000000);
  EXPECT_EQ(ModifiedSeconds(Out() / "bin/data/big.log"), 1700000000);
  EXPECT_EQ(ModifiedSeconds(Out() / "docs"), 1500000000);

  // One start per entry, numbered from 1 of 5; the byte count ends at the total.
  std::vector<std::string> starts;
  for (const ExtractProgress& report : events_.progress) {
    if (report.kind == ExtractProgress::Kind::kEntryStart) {
      starts.push_back(std::to_string(report.ordinal) + "/" + std::to_string(report.total_entries));
    }
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"1/5", "2/5", "3/5", "4/5", "5/5"}));
  EXPECT_EQ(events_.progress.back().total_done, big.size() + 5);
  EXPECT_EQ(events_.progress.back().total_size, big.size() + 5);
}

TEST_F(ExtractorTest, RefusesUnsafeEntriesBeforeWritingAnything) {
  HandEntry symlink = StoredEntry("link", "/etc/passwd");
  symlink.external_attributes = 0120777u << 16;
  // Far apart in a long archive, in folders of their own: paths are not only compared with the
  // entry before.
  std::vector<HandEntry> many;
  for (int i = 0; i < 3000; ++i) many.push_back(StoredEntry("f" + std::to_string(i) + "/x", "x"));
  many.push_back(StoredEntry("F17/X", "x"));
  const struct {
    std::vector<HandEntry> entries;
    StatusCode code;
  } cases[] = {
      {{StoredEntry("../x", "x")}, StatusCode::kUnsafeName},
      {{StoredEntry("/etc/x", "x")}, StatusCode::kUnsafeName},
      {{StoredEntry("C:\\x", "x")}, StatusCode::kUnsafeName},
      {{StoredEntry("a/../../x", "x")}, StatusCode::kUnsafeName},
      {{StoredEntry("a\\..\\..\\x", "x")}, StatusCode::kUnsafeName},
      {{StoredEntry("x:stream", "x")}, StatusCode::kUnsafeName},
      {{StoredEntry("CON", "x")}, StatusCode::kReservedName},
      {{StoredEntry("dir/lpt1.txt", "x")}, StatusCode::kReservedName},
      {{StoredEntry(std::string("a\x01"
                                "b",
                                3),
                    "x")},
       StatusCode::kReservedName},
      {{StoredEntry(std::string("a\0b", 3), "x")}, StatusCode::kReservedName},
      {{StoredEntry("name.", "x")}, StatusCode::kReservedName},
      {{StoredEntry("what?", "x")}, StatusCode::kReservedName},
      // The name by which another extraction holds the folder, as a file or a folder.
      {{StoredEntry(".sfx-setup.lock", "x")}, StatusCode::kLockName},
      {{StoredEntry("./.SFX-Setup.LOCK/x", "x")}, StatusCode::kLockName},
      {{symlink}, StatusCode::kSymlinkEntry},
      {{StoredEntry("ok.txt", "1"), StoredEntry("OK.TXT", "2")}, StatusCode::kDuplicateName},
      {{StoredEntry("a", "1"), StoredEntry("a/b", "2")}, StatusCode::kDuplicateName},
      {{StoredEntry("a/b", "1"), StoredEntry("A", "2")}, StatusCode::kDuplicateName},
      {{StoredEntry("a/b", "1"), StoredEntry("a/c", "2"), StoredEntry("A/B", "3")},
       StatusCode::kDuplicateName},
      {{StoredEntry("x/1", "1"), StoredEntry("y/1", "2"), StoredEntry("x/1", "3")},
       StatusCode::kDuplicateName},
      {{Folder("d/"), StoredEntry("D", "1")}, StatusCode::kDuplicateName},
      {{StoredEntry("d", "1"), Folder("d/")}, StatusCode::kDuplicateName},
      {{StoredEntry("a/b/c", "1"), StoredEntry("a/b", "2")}, StatusCode::kDuplicateName},
      {many, StatusCode::kDuplicateName},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.entries.back().name);
    ExtractorTest::events_ = ScriptedEvents();
    const Status status = Extract(test.entries);
    EXPECT_THAT(status, StatusIs(StatusCode::kCancelled));
    ASSERT_EQ(events_.skipped.size(), 1u);
    EXPECT_NE(events_.skipped[0].find(std::to_string(static_cast<int>(test.code))),
              std::string::npos)
        << events_.skipped[0];
    EXPECT_EQ(events_.last_failure.code(), test.code);
    EXPECT_EQ(Tree(Root()), std::vector<std::string>{});
  }
}

TEST_F(ExtractorTest, CallerThatGoesOnSkipsOnlyTheRefusedEntries) {
  events_.stop_on_skip = false;
  const Status status = Extract({StoredEntry("../evil", "x"), StoredEntry("good.txt", "g")});
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(Tree(Root()), (std::vector<std::string>{"out", "out/good.txt"}));
}

// Only at the top does the lock's name collide: deeper down it is an ordinary name.
TEST_F(ExtractorTest, LockNameInASubfolderIsAnOrdinaryFile) {
  const std::string name = "sub/" + WideToUtf8(platform::kFolderLockName);
  ASSERT_TRUE(Extract({StoredEntry(name, "mine")}).ok()) << events_.last_failure.message();
  EXPECT_EQ(ReadText(Out() / name), "mine");
  EXPECT_EQ(Tree(Out()), (std::vector<std::string>{"sub", name}));
}

TEST_F(ExtractorTest, ExistingFileIsReplacedOnlyWhenTheCallerSaysSo) {
  Put("keep.txt", "old");
  events_.overwrite = false;
  ASSERT_TRUE(Extract({StoredEntry("keep.txt", "new")}).ok());
  EXPECT_EQ(events_.questions, std::vector<std::string>{"overwrite keep.txt"});
  EXPECT_EQ(events_.skipped, std::vector<std::string>{"keep.txt 0"});
  EXPECT_EQ(ReadText(Out() / "keep.txt"), "old");

  events_ = ScriptedEvents();
  ASSERT_TRUE(Extract({StoredEntry("keep.txt", "new")}).ok());
  EXPECT_EQ(ReadText(Out() / "keep.txt"), "new");
  EXPECT_EQ(Tree(Out()), std::vector<std::string>{"keep.txt"});  // no file left beside it
}

// A file kept (the overwrite declined) is settled as much as one written: the whole archive's
// progress ends at its total, not short of it by the kept files.
TEST_F(ExtractorTest, KeptFilesCountAsDoneInTheProgress) {
  Put("kept.txt", "old");
  events_.overwrite = false;
  events_.stop_on_skip = false;
  const std::string big(70000, 'k');
  ASSERT_TRUE(Extract({StoredEntry("kept.txt", big), StoredEntry("new.txt", "new")}).ok());
  EXPECT_EQ(ReadText(Out() / "kept.txt"), "old");
  ASSERT_FALSE(events_.progress.empty());
  EXPECT_EQ(events_.progress.back().total_done, events_.progress.back().total_size);
  EXPECT_EQ(events_.progress.back().total_size, big.size() + 3);
}

TEST_F(ExtractorTest, BadChecksumKeepsTheFileOnlyWhenAccepted) {
  HandEntry damaged = StoredEntry("damaged.bin", "payload");
  damaged.crc ^= 1;
  EXPECT_THAT(Extract({damaged, StoredEntry("after.txt", "a")}), StatusIs(StatusCode::kCancelled));
  EXPECT_EQ(events_.questions, std::vector<std::string>{"crc damaged.bin"});
  EXPECT_EQ(events_.skipped, std::vector<std::string>{"damaged.bin 11120"});
  EXPECT_EQ(Tree(Out()),
            std::vector<std::string>{});  // removed, and the stop came before after.txt

  Put("damaged.bin", "old");
  events_ = ScriptedEvents();
  events_.keep_bad_crc = true;
  ASSERT_TRUE(Extract({damaged}).ok());
  EXPECT_EQ(ReadText(Out() / "damaged.bin"), "payload");
}

// A stop keeps what was extracted before it, whole: the entries settled before the stop get
// their final names, even those still waiting for their batch to be renamed.
TEST_F(ExtractorTest, AStopKeepsTheFilesSettledBeforeIt) {
  Put("second.txt", "old");
  HandEntry damaged = StoredEntry("damaged.bin", "payload");
  damaged.crc ^= 1;
  EXPECT_THAT(Extract({StoredEntry("first.txt", "one"), StoredEntry("second.txt", "two"), damaged,
                       StoredEntry("last.txt", "x")}),
              StatusIs(StatusCode::kCancelled));
  EXPECT_EQ(Tree(Out()), (std::vector<std::string>{"first.txt", "second.txt"}));
  EXPECT_EQ(ReadText(Out() / "first.txt"), "one");
  EXPECT_EQ(ReadText(Out() / "second.txt"), "two");
}

// Until its data is complete and accepted, an entry's name holds what it held before (nothing,
// or the old file): the data waits beside it under a temporary name of this process, which a
// process killed at that moment would leave instead of a partial file under the name.
TEST_F(ExtractorTest, DataWaitsUnderATemporaryNameUntilAccepted) {
  HandEntry damaged = StoredEntry("damaged.bin", "payload");
  damaged.crc ^= 1;  // the question about it comes once its data is all written
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing a file" : "new file");
    fs::remove_all(Out());
    if (replacing) Put("damaged.bin", "old");
    events_ = ScriptedEvents();
    events_.keep_bad_crc = true;
    std::vector<std::string> at_question;
    std::string old_contents;
    events_.at_checksum_question = [&] {
      at_question = Tree(Out());
      if (replacing) old_contents = ReadText(Out() / "damaged.bin");
    };
    ASSERT_TRUE(Extract({damaged}).ok());

    // The folder's lock, the old file when there is one, and the data under its temporary name.
    ASSERT_EQ(at_question.size(), replacing ? 3u : 2u) << ::testing::PrintToString(at_question);
    EXPECT_EQ(at_question.front(), WideToUtf8(platform::kFolderLockName));
    const std::string temporary = at_question.back();  // ".sfx..." sorts after the name
    const auto parts = ParseTemporaryName(Utf8ToWide(temporary));
    ASSERT_TRUE(parts.has_value()) << temporary;
    EXPECT_EQ(parts->stem, u"damaged.bin");
    EXPECT_EQ(parts->process_id, platform::CurrentProcessId());
    if (replacing) {
      EXPECT_EQ(old_contents, "old");
    }
    EXPECT_EQ(Tree(Out()), std::vector<std::string>{"damaged.bin"});
    EXPECT_EQ(ReadText(Out() / "damaged.bin"), "payload");
  }
}

// A new file gets its name only if nothing took it meanwhile: what appeared there is kept, and
// the entry is reported as not written.
TEST_F(ExtractorTest, FileThatAppearsUnderANewNameMeanwhileIsKept) {
  HandEntry damaged = StoredEntry("damaged.bin", "payload");
  damaged.crc ^= 1;
  events_.keep_bad_crc = true;
  events_.stop_on_skip = false;
  // first.txt is settled, waiting for its name, when the question about the next entry comes.
  events_.at_checksum_question = [&] { Put("first.txt", "appeared"); };
  ASSERT_TRUE(Extract({StoredEntry("first.txt", "extracted"), damaged}).ok());
  EXPECT_EQ(ReadText(Out() / "first.txt"), "appeared");
  EXPECT_EQ(events_.skipped, std::vector<std::string>{"first.txt 11307"});
  EXPECT_EQ(Tree(Out()), (std::vector<std::string>{"damaged.bin", "first.txt"}));
}

// More data than one batch of files to be renamed (64 MiB): every file gets its name,
// contents and time, and no temporary file stays.
TEST_F(ExtractorTest, FilesAreRenamedBatchAfterBatch) {
  const std::string large(40 << 20, 'z');
  ASSERT_TRUE(Extract({WithTime(DeflatedEntry("a/first.bin", large), 1600000000),
                       WithTime(DeflatedEntry("a/second.bin", large), 1600000002),
                       WithTime(StoredEntry("third.txt", "third"), 1600000004)})
                  .ok())
      << events_.last_failure.message();
  EXPECT_EQ(Tree(Out()),
            (std::vector<std::string>{"a", "a/first.bin", "a/second.bin", "third.txt"}));
  EXPECT_EQ(fs::file_size(Out() / "a/first.bin"), large.size());
  EXPECT_EQ(ReadText(Out() / "a/second.bin"), large);
  EXPECT_EQ(ReadText(Out() / "third.txt"), "third");
  EXPECT_EQ(ModifiedSeconds(Out() / "a/second.bin"), 1600000002);
  EXPECT_EQ(ModifiedSeconds(Out() / "third.txt"), 1600000004);
}

// A long line of entries passes through the workers and is settled in archive order, far past
// the entries in flight at once: each damaged entry is asked about in its turn, and every file
// lands with its own data.
TEST_F(ExtractorTest, ManyEntriesAreSettledInArchiveOrder) {
  events_.keep_bad_crc = true;
  std::vector<HandEntry> entries;
  for (int i = 0; i < 500; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "/e" + std::to_string(i) + ".txt";
    entries.push_back(i % 2 == 0 ? StoredEntry(name, "data " + std::to_string(i))
                                 : DeflatedEntry(name, "data " + std::to_string(i)));
    if (i == 70 || i == 300 || i == 499) entries.back().crc ^= 1;
  }
  ASSERT_TRUE(Extract(entries).ok()) << events_.last_failure.message();
  EXPECT_EQ(events_.questions,
            (std::vector<std::string>{"crc e70.txt", "crc e300.txt", "crc e499.txt"}));
  for (int i = 0; i < 500; ++i) {
    const std::string name = "d" + std::to_string(i % 7) + "/e" + std::to_string(i) + ".txt";
    EXPECT_EQ(ReadText(Out() / name), "data " + std::to_string(i)) << name;
  }
}

// Names up to the file systems' 255 bytes (or UTF-16 units) still have room for a temporary
// name beside them, new or replacing a file, whatever the characters take in UTF-8.
TEST_F(ExtractorTest, LongestNamesAreExtracted) {
  std::string cyrillic;
  for (int i = 0; i < 127; ++i) cyrillic += "\xd1\x8f";  // 254 bytes
  std::string supplementary;
  for (int i = 0; i < 63; ++i) supplementary += "\xf0\x9f\x93\xa6";  // 252 bytes
  std::vector<HandEntry> entries;
  for (const std::string& name : {std::string(255, 'n'), cyrillic, supplementary}) {
    entries.push_back(StoredEntry(name, "new " + std::to_string(name.size())));
    entries.back().flags |= 0x800;  // UTF-8 name
  }
  Put(std::string(255, 'n'), "old");
  ASSERT_TRUE(Extract(entries).ok()) << events_.last_failure.message();
  EXPECT_TRUE(events_.skipped.empty()) << ::testing::PrintToString(events_.skipped);
  EXPECT_EQ(Tree(Out()),
            (std::vector<std::string>{std::string(255, 'n'), cyrillic, supplementary}));
  EXPECT_EQ(ReadText(Out() / std::string(255, 'n')), "new 255");
}

// What a killed extraction of the same entries left in the folders this one writes goes before
// anything is written there; every other file stays: look-alikes, files of other names, other
// folders, a folder of such a name, and the files of an extraction that still runs.
TEST_F(ExtractorTest, LeftoversOfAKilledExtractionGoAndNothingElse) {
  auto temporary = [](const char16_t* name, uint32_t process_id, uint32_t random) {
    return WideToUtf8(TemporaryFileName(name, process_id, random));
  };
  constexpr uint32_t kEnded = 0x7FFFFFF0;  // above every process id in use
  const uint32_t running = fixtures::AnotherRunningProcessId();
  ASSERT_NE(running, 0u);
  ASSERT_NE(running, platform::CurrentProcessId());
  // A name whose temporary name carries only its first 200 bytes.
  const std::string long_name(250, 'L');
  const WideString long_wide = Utf8ToWide(long_name);
  const std::vector<std::string> leftovers = {
      temporary(u"app.exe", kEnded, 1),
      "data/" + temporary(u"table.bin", kEnded, 2),
      // An id of this process came from an ended one (Wine gives ids out again at once).
      "data/" + temporary(u"other.txt", platform::CurrentProcessId(), 3),
      "data/" + temporary(long_wide.c_str(), kEnded, 11),
  };
  const std::vector<std::string> kept = {
      temporary(u"app.exe", running, 4),           // being written by a running extraction
      temporary(u"notes.txt", kEnded, 5),          // no entry of that name
      "data/" + temporary(u"app.exe", kEnded, 6),  // app.exe is not extracted into data/
      "elsewhere/" + temporary(u"table.bin", kEnded, 7),
      "app.exe.sfx7ffffff00000008.tmp",  // a digit short
      "app.exe.sfx123456.tmp",
      "data/table.bin.SFX7ffffff000000009.tmp",
      temporary(long_wide.c_str(), kEnded, 12),  // the long name is not extracted here
  };
  Put("app.exe", "old");
  for (const std::string& name : leftovers) Put(name, "partial");
  for (const std::string& name : kept) Put(name, "mine");
  fs::create_directories(Out() / "data" / temporary(u"table.bin", kEnded, 10));

  ASSERT_TRUE(Extract({StoredEntry("app.exe", "new"), StoredEntry("data/table.bin", "t"),
                       StoredEntry("data/other.txt", "o"), StoredEntry("data/" + long_name, "l")})
                  .ok())
      << events_.last_failure.message();
  std::vector<std::string> expected = {"app.exe",
                                       "data",
                                       "data/other.txt",
                                       "data/table.bin",
                                       "data/" + long_name,
                                       "elsewhere",
                                       "data/" + temporary(u"table.bin", kEnded, 10)};
  expected.insert(expected.end(), kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Tree(Out()), expected);
  EXPECT_EQ(ReadText(Out() / "app.exe"), "new");
  for (const std::string& name : kept) EXPECT_EQ(ReadText(Out() / name), "mine") << name;
}

// While another extraction holds the destination, this one waits, saying so once; a stop
// meanwhile ends it with nothing written, and it goes on as soon as the folder is free.
TEST_F(ExtractorTest, WaitsWhileAnotherExtractionHoldsTheFolder) {
  fs::create_directories(Out());
  auto other = platform::TryLockFolder(Utf8ToWide(Out().string()));
  ASSERT_TRUE(other.ok() && *other != nullptr) << other.message();
  const std::string lock_name = WideToUtf8(platform::kFolderLockName);

  events_.cancel_at_check = 2;
  EXPECT_THAT(Extract({StoredEntry("a.txt", "a")}), StatusIs(StatusCode::kCancelled));
  EXPECT_EQ(events_.folders_in_use, std::vector<std::string>{Out().string()});
  EXPECT_EQ(Tree(Out()), std::vector<std::string>{lock_name});

  events_ = ScriptedEvents();
  events_.at_folder_in_use = [&] { other->reset(); };
  ASSERT_TRUE(Extract({StoredEntry("a.txt", "a")}).ok()) << events_.last_failure.message();
  EXPECT_EQ(events_.folders_in_use.size(), 1u);
  EXPECT_EQ(Tree(Out()), std::vector<std::string>{"a.txt"});
}

// Two extractions started at once into one new folder: each must not take the folder for its
// own (and skip looking for files, or clean the other's files away as leftovers). Both
// complete, one after the other.
TEST_F(ExtractorTest, TwoExtractionsIntoOneNewFolderBothComplete) {
  std::vector<HandEntry> entries;
  std::vector<std::string> expected;
  for (int folder = 0; folder < 10; ++folder) {
    expected.push_back("d" + std::to_string(folder));
    for (int file = 0; file < 40; ++file) {
      const std::string name = "d" + std::to_string(folder) + "/f" + std::to_string(file);
      entries.push_back(StoredEntry(name, name + std::string(static_cast<size_t>(file) * 50, '.')));
      expected.push_back(name);
    }
  }
  std::sort(expected.begin(), expected.end());
  const std::string zip = BuildArchive(entries);
  struct Run {
    explicit Run(const std::string& bytes) : file(bytes) {}
    fixtures::MemoryFile file;
    ZipReader archive;
    Extractor extractor;
    ScriptedEvents events;
    Status status;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (int i = 0; i < 2; ++i) {
    runs.push_back(std::make_unique<Run>(zip));
    ASSERT_TRUE(runs.back()->archive.Open(runs.back()->file).ok());
  }
  std::vector<platform::Thread> threads;
  for (const auto& run : runs) {
    threads.emplace_back([this, &run] {
      ExtractOptions options;
      options.destination = Utf8ToWide(Out().string());
      run->status = run->extractor.Extract(run->archive, options, run->events);
    });
  }
  for (platform::Thread& thread : threads) thread.Join();
  for (const auto& run : runs) {
    EXPECT_THAT(run->status, IsOk());
    EXPECT_EQ(run->events.skipped, std::vector<std::string>{});
  }
  EXPECT_EQ(Tree(Out()), expected);
  EXPECT_EQ(ReadText(Out() / "d9" / "f39"), "d9/f39" + std::string(39 * 50, '.'));
}

TEST_F(ExtractorTest, CancelInsideAnEntryLeavesNoPartialFileAndKeepsTheOldOne) {
  const std::string big(3 * 1024 * 1024, 'z');
  Put("replaced.bin", "old contents");
  for (const char* name : {"new.bin", "replaced.bin"}) {
    SCOPED_TRACE(name);
    events_ = ScriptedEvents();
    events_.cancel_at_check = 1;  // the first check after the entry was handed out
    EXPECT_THAT(Extract({DeflatedEntry(name, big)}), StatusIs(StatusCode::kCancelled));
  }
  EXPECT_EQ(Tree(Out()), std::vector<std::string>{"replaced.bin"});
  EXPECT_EQ(ReadText(Out() / "replaced.bin"), "old contents");
}

TEST_F(ExtractorTest, EntryErrorsAreReportedAsSkipsWithTheirCodes) {
  HandEntry bomb = DeflatedEntry("bomb.bin", std::string(100000, 'a'));
  bomb.size = 1000;  // inflates past what it declares
  HandEntry encrypted = StoredEntry("secret.txt", "x");
  encrypted.flags |= 1;
  Put("blocker", "a file where a folder is needed");
  const struct {
    HandEntry entry;
    StatusCode code;
  } cases[] = {
      {bomb, StatusCode::kDataTooLong},
      {encrypted, StatusCode::kPasswordRequired},
      {StoredEntry("blocker/inside.txt", "x"), StatusCode::kCreateFolderFailed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.entry.name);
    events_ = ScriptedEvents();
    EXPECT_THAT(Extract({test.entry}), StatusIs(StatusCode::kCancelled));
    EXPECT_EQ(events_.skipped.size(), 1u);
    EXPECT_EQ(events_.last_failure.code(), test.code) << events_.last_failure.message();
    EXPECT_EQ(Tree(Out()), std::vector<std::string>{"blocker"});
  }
}

TEST_F(ExtractorTest, TooLittleSpaceIsRefusedBeforeAnyFileNamingFolderAndSizes) {
  HandEntry huge = DeflatedEntry("huge.bin", "tiny");
  // More than any disk holds, declared through a Zip64 field.
  huge.size = 0xFFFFFFFF;
  huge.central_extra = Le16(1) + Le16(8) + fixtures::Le64(int64_t{1} << 56);
  const Status status = Extract({StoredEntry("first.txt", "1"), huge});
  EXPECT_THAT(status,
              StatusIs(StatusCode::kNotEnoughSpace,
                       ::testing::AllOf(::testing::HasSubstr(Out().string()),
                                        ::testing::HasSubstr(
                                            std::to_string((uint64_t{1} << 56) + 1) + " bytes"))));
  EXPECT_EQ(Tree(Root()), std::vector<std::string>{});
}

// Makes `link` a symbolic link to `target`; false where the system makes none (the C++
// library for Windows has none, and Wine makes none for a Windows program: the end-to-end
// tests link folders from outside).
bool MakeLink(const fs::path& target, const fs::path& link, bool folder) {
  std::error_code error;
  if (folder) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
  return !error && fs::is_symlink(fs::symlink_status(link));
}

constexpr char kNoLinks[] = "this system makes no symbolic links for the test";

// The destination may be reached through links, as the user or the default named it: a link to
// a folder, a path below one, a missing part made below one.
TEST_F(ExtractorTest, DestinationReachedThroughALinkIsFollowed) {
  fs::create_directories(Root() / "real");
  if (!MakeLink(Root() / "real", Root() / "link", true)) GTEST_SKIP() << kNoLinks;
  for (const char* destination : {"link", "link/below/deeper"}) {
    SCOPED_TRACE(destination);
    file_ = std::make_unique<fixtures::MemoryFile>(
        BuildArchive({StoredEntry("sub/file.txt", "contents"), StoredEntry("top.txt", "top")}));
    ASSERT_THAT(archive_.Open(*file_), IsOk());
    ExtractOptions options;
    options.destination = Utf8ToWide((Root() / destination).string());
    events_ = ScriptedEvents();
    ASSERT_THAT(extractor_.Extract(archive_, options, events_), IsOk())
        << events_.last_failure.message();
    EXPECT_EQ(ReadText(Root() / destination / "sub/file.txt"), "contents");
  }
  EXPECT_EQ(Tree(Root() / "real"),
            (std::vector<std::string>{"below", "below/deeper", "below/deeper/sub",
                                      "below/deeper/sub/file.txt", "below/deeper/top.txt", "sub",
                                      "sub/file.txt", "top.txt"}));
}

// Inside the destination no entry follows a link, whatever the link leads to: a link in the
// place of an entry's folder or file is refused, and so is a dangling link in the place of a
// destination folder to be made.
TEST_F(ExtractorTest, EntriesNeverFollowALink) {
  fs::create_directories(Root() / "elsewhere");
  fs::create_directories(Out());
  std::ofstream(Root() / "elsewhere" / "file.txt") << "theirs";
  if (!MakeLink(Root() / "elsewhere", Out() / "sub", true) ||
      !MakeLink(Root() / "elsewhere" / "file.txt", Out() / "file.txt", false) ||
      !MakeLink(Root() / "nowhere", Root() / "dangling", true)) {
    GTEST_SKIP() << kNoLinks;
  }
  const struct {
    HandEntry entry;
    StatusCode code;
  } cases[] = {
      {StoredEntry("sub/inside.txt", "mine"), StatusCode::kCreateFolderFailed},
      {Folder("sub/"), StatusCode::kCreateFolderFailed},
      {StoredEntry("file.txt", "mine"), StatusCode::kCreateFileFailed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.entry.name);
    events_ = ScriptedEvents();
    EXPECT_THAT(Extract({test.entry}), StatusIs(StatusCode::kCancelled));
    EXPECT_EQ(events_.last_failure.code(), test.code) << events_.last_failure.message();
  }
  EXPECT_EQ(Tree(Root() / "elsewhere"), std::vector<std::string>{"file.txt"});
  EXPECT_EQ(ReadText(Root() / "elsewhere" / "file.txt"), "theirs");

  file_ = std::make_unique<fixtures::MemoryFile>(BuildArchive({StoredEntry("a.txt", "a")}));
  ASSERT_THAT(archive_.Open(*file_), IsOk());
  ExtractOptions options;
  options.destination = Utf8ToWide((Root() / "dangling").string());
  EXPECT_THAT(extractor_.Extract(archive_, options, events_),
              StatusIs(StatusCode::kCreateFolderFailed));
  EXPECT_FALSE(fs::exists(Root() / "nowhere"));
}

// A folder the extraction made cannot be made a way out while it runs: swapped for a link to
// another folder between two of its entries, it either cannot be moved at all (Windows: held
// open) or sends nothing through the link (POSIX: every path is reached without following one).
// The swap comes at the question about a damaged entry, settled while later entries wait to be
// handed out.
TEST_F(ExtractorTest, AFolderMadeBySwappedForALinkSendsNothingThroughIt) {
  fs::create_directories(Root() / "target");
  HandEntry damaged = StoredEntry("sub/first.bin", "first");
  damaged.crc ^= 1;
  std::vector<HandEntry> entries = {StoredEntry("sub/zero.txt", "zero"), damaged};
  for (int i = 0; i < 100; ++i) entries.push_back(StoredEntry("fill/" + std::to_string(i), "f"));
  entries.push_back(StoredEntry("sub/second.txt", "second"));
  entries.push_back(Folder("sub/deeper/"));
  entries.push_back(StoredEntry("sub/deeper/third.txt", "third"));
  events_.keep_bad_crc = true;
  events_.stop_on_skip = false;
  std::error_code refused;
  bool linked = false;
  events_.at_checksum_question = [&] {
    fs::rename(Out() / "sub", Out() / "moved", refused);
    if (!refused) linked = MakeLink(Root() / "target", Out() / "sub", true);
  };
  EXPECT_THAT(Extract(entries), IsOk());
  if (!refused && !linked) GTEST_SKIP() << kNoLinks;
  EXPECT_EQ(Tree(Root() / "target"), std::vector<std::string>{});
  EXPECT_EQ(Tree(Out() / "fill").size(), 100u);
  if (!refused) {
    // Nothing of the folder is published after the swap, nor made in it.
    EXPECT_THAT(events_.skipped, ::testing::IsSupersetOf({"zero.txt 11307", "first.bin 11307",
                                                          "second.txt 11306", "deeper 11305"}));
    EXPECT_NE(events_.last_failure.message().find("a folder on its way is a link"),
              std::string::npos)
        << events_.last_failure.message();
    EXPECT_FALSE(fs::exists(Out() / "moved" / "second.txt"));
  } else {
    EXPECT_TRUE(events_.skipped.empty()) << ::testing::PrintToString(events_.skipped);
    EXPECT_EQ(Tree(Out() / "sub"),
              (std::vector<std::string>{"deeper", "deeper/third.txt", "first.bin", "second.txt",
                                        "zero.txt"}));
  }
}

// Records the files given a zone (by their own names), and whether each was complete under its
// temporary name, and not yet under its own, at that moment.
class RecordingZoneMark final : public platform::ZoneMark {
 public:
  Status Apply(const WideString& path) override {
    std::lock_guard<platform::Mutex> lock(mutex_);
    const fs::path temporary(WideToUtf8(path));
    const auto parts = ParseTemporaryName(Utf8ToWide(temporary.filename().string()));
    if (!parts) {
      marked.push_back("not a temporary name: " + temporary.string());
      return failure;
    }
    const std::string name = WideToUtf8(parts->stem);
    marked.push_back(name);
    // Its size: Windows keeps the file open, unshared, until it has its name.
    std::error_code error;
    if (fs::file_size(temporary, error) != ("data of " + name).size() ||
        fs::exists(temporary.parent_path() / name)) {
      unmarked_or_named.push_back(name);
    }
    return failure;
  }

  Status failure;  // what every call returns
  std::vector<std::string> marked;
  std::vector<std::string> unmarked_or_named;  // incomplete, or under its own name already

 private:
  platform::Mutex mutex_;
};

// The package's zone (the Mark of the Web) goes to the files Windows warns about, and only to
// them, before they have their names; a file that cannot get it is not installed.
TEST_F(ExtractorTest, ProgramsAndDocumentsGetTheZoneBeforeTheirNames) {
  RecordingZoneMark zone;
  zone_mark_ = &zone;
  std::vector<HandEntry> entries;
  for (const char* name :
       {"bin/Setup.EXE", "docs/manual.pdf", "macros.xlsm", "nested.zip", "run.ps1", "readme.txt",
        "lib/core.dll", "data.bin", "no-extension", "picture.png"}) {
    const std::string own = fs::path(name).filename().string();
    entries.push_back(DeflatedEntry(name, "data of " + own));
  }
  ASSERT_THAT(Extract(entries), IsOk()) << events_.last_failure.message();
  std::sort(zone.marked.begin(), zone.marked.end());
  EXPECT_EQ(zone.marked, (std::vector<std::string>{"Setup.EXE", "macros.xlsm", "manual.pdf",
                                                   "nested.zip", "run.ps1"}));
  EXPECT_EQ(zone.unmarked_or_named, std::vector<std::string>{});
  EXPECT_EQ(ReadText(Out() / "bin/Setup.EXE"), "data of Setup.EXE");

  fs::remove_all(Out());
  zone.failure = Status::Failure("cannot give the zone");
  events_ = ScriptedEvents();
  events_.stop_on_skip = false;
  ASSERT_THAT(Extract({StoredEntry("tool.exe", "data of tool.exe"), StoredEntry("notes.txt", "n")}),
              IsOk());
  EXPECT_EQ(events_.skipped, std::vector<std::string>{"tool.exe 11307"});
  EXPECT_EQ(Tree(Out()), std::vector<std::string>{"notes.txt"});
}

TEST(EntryNamesTest, SplitsIntoPartsAndFoldsCase) {
  std::vector<WideString> parts;
  EXPECT_EQ(SplitEntryName(u"a\\b/./c//d.txt", &parts), StatusCode::kOk);
  EXPECT_EQ(parts, (std::vector<WideString>{u"a", u"b", u"c", u"d.txt"}));
  EXPECT_EQ(SplitEntryName(u"folder/", &parts), StatusCode::kOk);
  EXPECT_EQ(parts, std::vector<WideString>{u"folder"});
  for (const char16_t* name : {u"", u"./", u"\\share\\x", u"ok/../x"}) {
    EXPECT_EQ(SplitEntryName(name, &parts), StatusCode::kUnsafeName) << WideToUtf8(name);
    EXPECT_TRUE(parts.empty());
  }
  for (const char16_t* name :
       {u"aux.tar.gz", u"COM9", u"com\u00b9", u"CONOUT$", u"nul .txt", u"x<y"}) {
    EXPECT_EQ(SplitEntryName(name, &parts), StatusCode::kReservedName) << WideToUtf8(name);
  }
  for (const char16_t* name : {u"console.txt", u"com0", u"lpt10", u"nullable"}) {
    EXPECT_EQ(SplitEntryName(name, &parts), StatusCode::kOk) << WideToUtf8(name);
  }
  EXPECT_EQ(FoldNameCase(u"ÄBC/Привет/ΣΩ"), u"äbc/привет/σω");
}

}  // namespace
}  // namespace sfx::extract
