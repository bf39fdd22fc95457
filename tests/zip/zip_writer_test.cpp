// The writer through our own reader: what goes in comes out, with names, times and modes, in
// every layout the writer chooses (in memory or streamed, stored or deflated, Zip64 or not).
// Independent readers judge the same output in tests/zip/oracle.
#include "zip/zip_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/scramble.h"
#include "support/noise.h"
#include "support/package_builder.h"
#include "zip/zip_format.h"
#include "zip/zip_test_support.h"

namespace sfx::zip {
namespace {

using fixtures::MemoryFile;
using testing::EntryRead;
using testing::ReadEntry;

using fixtures::Noise;

std::string Text(size_t size) {
  std::string text;
  while (text.size() < size)
    text += "The quick brown fox jumps over the lazy dog " + std::to_string(text.size()) + "\n";
  text.resize(size);
  return text;
}

// What a test puts in, to compare with what comes out.
struct Item {
  std::string name;
  std::string content;  // ignored for folders
  bool directory = false;
  ZipItemInfo info = {};
};

class ZipWriterTest : public ::testing::Test {
 protected:
  void Start(ZipWriterOptions options = {}) {
    out_.clear();
    writer_ = std::make_unique<ZipWriter>(
        [this](const void* data, size_t size) {
          out_.append(static_cast<const char*>(data), size);
          return Status::Ok();
        },
        options);
  }

  Status Add(const Item& item) {
    if (item.directory) return writer_->AddDirectory(item.name, item.info);
    MemoryFile file(item.content);
    return writer_->AddFile(item.name, file, item.info);
  }

  // Finishes the archive and opens it with the reader.
  const ZipReader& FinishAndOpen(std::string prefix = {}) {
    EXPECT_TRUE(writer_->Finish().ok());
    EXPECT_EQ(writer_->bytes_written(), out_.size());
    file_ = std::make_unique<MemoryFile>(prefix + out_);
    const Status opened = archive_.Open(*file_);
    EXPECT_THAT(opened, IsOk());
    return archive_;
  }

  // Every item is in the archive, in order, with its data, CRC, time and mode.
  void ExpectItems(const std::vector<Item>& items) {
    ASSERT_EQ(archive_.size(), items.size());
    ZipEntryReader reader;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      const ZipEntry& entry = archive_.entry(i);
      SCOPED_TRACE(item.name);
      const std::string stored_name =
          item.directory && item.name.back() != '/' ? item.name + "/" : item.name;
      EXPECT_EQ(entry.raw_name, stored_name);
      EXPECT_EQ(WideToUtf8(entry.name()), stored_name);
      EXPECT_EQ(entry.is_directory, item.directory);
      EXPECT_FALSE(entry.is_symlink);
      const uint32_t type = item.directory ? kUnixDirectory : kUnixRegular;
      const uint32_t mode = item.info.unix_mode != 0 ? item.info.unix_mode
                            : item.directory         ? 0755u
                                                     : 0644u;
      EXPECT_EQ(entry.unix_mode(), type | mode);
      const bool fits = item.info.modified >= INT32_MIN && item.info.modified <= INT32_MAX;
      EXPECT_EQ(entry.modified.has_value(), fits);
      if (fits) {
        EXPECT_EQ(entry.modified->seconds, item.info.modified);
      }
      DosDateTime local = LocalCivilTime(item.info.modified);
      local.second -= local.second % 2;
      if (local.year < 1980) local = DosDateTime{};
      EXPECT_EQ(entry.dos_modified(), local);
      const std::string expected = item.directory ? std::string() : item.content;
      EXPECT_EQ(entry.crc, Crc32(expected));
      const EntryRead read = ReadEntry(archive_, i, {}, 64 * 1024, &reader);
      EXPECT_THAT(read.status, IsOk());
      EXPECT_EQ(read.data, expected);
    }
  }

  std::string out_;
  std::unique_ptr<ZipWriter> writer_;
  std::unique_ptr<MemoryFile> file_;
  ZipReader archive_;
};

TEST_F(ZipWriterTest, RoundTripKeepsNamesDataTimesAndModes) {
  const std::vector<Item> items = {
      {"readme.txt", Text(20000), false, {1'700'000'000, 0}},
      {"empty.bin", "", false, {1'600'000'001, 0600}},
      {"noise.bin", Noise(200'000, 1), false, {1'500'000'000, 0}},
      {"docs", "", true, {1'400'000'000, 0}},
      {"docs/Руководство пользователя.txt", "Привет", false, {1'300'000'000, 0}},
      {"docs/日本語/", "", true, {1'200'000'000, 0700}},
      {"bin/tool", "#!/bin/sh\nexit 0\n", false, {1'100'000'000, 0755}},
      {"old.txt", "from before 1980", false, {0, 0}},
      {"future.txt", "after 2038", false, {4'102'444'800, 0}},
  };
  Start();
  for (const Item& item : items) ASSERT_TRUE(Add(item).ok()) << item.name;
  FinishAndOpen();
  ExpectItems(items);

  // Deflate only where it pays; the UTF-8 flag only on names beyond ASCII.
  EXPECT_EQ(archive_.entry(0).method, kMethodDeflate);
  EXPECT_LT(archive_.entry(0).compressed_size, 20000u / 4);
  EXPECT_EQ(archive_.entry(1).method, kMethodStored);
  EXPECT_EQ(archive_.entry(2).method, kMethodStored);
  EXPECT_EQ(archive_.entry(0).flags & kFlagUtf8, 0);
  EXPECT_NE(archive_.entry(4).flags & kFlagUtf8, 0);
  EXPECT_FALSE(archive_.zip64());
}

TEST_F(ZipWriterTest, EmptyArchiveIsJustTheEndRecord) {
  Start();
  const ZipReader& archive = FinishAndOpen();
  EXPECT_EQ(out_.size(), static_cast<size_t>(kEndRecordSize));
  EXPECT_EQ(archive.size(), 0u);
}

TEST_F(ZipWriterTest, LargeFilesStreamWithADataDescriptor) {
  ZipWriterOptions options;
  options.memory_limit = 4096;
  const std::vector<Item> items = {
      {"text.txt", Text(50'000), false, {1'700'000'000, 0}},
      {"noise.bin", Noise(50'000, 2), false, {1'700'000'002, 0}},
      {"limit.txt", Text(4096), false, {1'700'000'004, 0}},
      {"mixed.bin", Text(3000) + Noise(30'000, 3), false, {1'700'000'006, 0}},
  };
  Start(options);
  for (const Item& item : items) ASSERT_TRUE(Add(item).ok()) << item.name;
  FinishAndOpen();
  ExpectItems(items);  // the reader checks each data descriptor against the directory

  EXPECT_NE(archive_.entry(0).flags & kFlagDataDescriptor, 0);
  EXPECT_EQ(archive_.entry(0).method, kMethodDeflate);
  EXPECT_NE(archive_.entry(1).flags & kFlagDataDescriptor, 0);
  EXPECT_EQ(archive_.entry(1).method, kMethodStored);
  EXPECT_EQ(archive_.entry(2).flags & kFlagDataDescriptor, 0);  // fits in memory
  EXPECT_EQ(archive_.entry(3).method, kMethodDeflate);          // decided by its compressible start
}

TEST_F(ZipWriterTest, Zip64RecordsWhenSizesOffsetsOrCountNeedThem) {
  ZipWriterOptions options;
  options.memory_limit = 4096;
  options.zip64_threshold = 1000;
  options.zip64_count_threshold = 4;
  const std::vector<Item> items = {
      {"small.txt", "tiny", false, {1'700'000'000, 0}},              // offset 0, nothing wide
      {"in-memory.bin", Noise(3000, 4), false, {1'700'000'000, 0}},  // wide sizes
      {"streamed.txt", Text(20'000), false, {1'700'000'000, 0}},     // wide offset, descriptor
      {"streamed.bin", Noise(20'000, 5), false, {1'700'000'000, 0}},
      {"folder", "", true, {1'700'000'000, 0}},
  };
  Start(options);
  for (const Item& item : items) ASSERT_TRUE(Add(item).ok()) << item.name;
  FinishAndOpen();
  EXPECT_TRUE(archive_.zip64());
  ExpectItems(items);
  EXPECT_EQ(archive_.entry(1).version_needed, kVersionZip64);

  // The same archive behind data it does not know about still opens, the Zip64 records
  // revealing how much data is in front.
  const std::string junk(777, 'J');
  MemoryFile shifted(junk + out_);
  ZipReader archive;
  ASSERT_TRUE(archive.Open(shifted).ok());
  EXPECT_EQ(archive.prefix_size(), 777);
  EXPECT_EQ(ReadEntry(archive, 3).data, items[3].content);
}

TEST_F(ZipWriterTest, RefusesNamesThatCannotBeExtractedSafely) {
  Start();
  ASSERT_TRUE(Add({"Taken.txt", "x"}).ok());
  const std::vector<Item> refused = {
      {"", "x"},
      {"/etc/passwd", "x"},
      {"a/../b", "x"},
      {"../b", "x"},
      {"./b", "x"},
      {"a//b", "x"},
      {"a\\b", "x"},
      {"C:b", "x"},
      {std::string("a\0b", 3), "x"},
      {"bad\xC3(utf8", "x"},
      {"file/", "x"},
      {"taken.TXT", "x"},       // differs only in case from an earlier name
      {"taken.txt", "", true},  // a folder of the same name
      {std::string(65535, 'n'), "x"},
  };
  for (const Item& item : refused) {
    EXPECT_FALSE(Add(item).ok()) << item.name.substr(0, 40);
  }
  // Refusals write nothing: the archive goes on and holds only the good entries.
  ASSERT_TRUE(Add({"after.txt", "y"}).ok());
  FinishAndOpen();
  ExpectItems({{"Taken.txt", "x"}, {"after.txt", "y"}});
}

TEST_F(ZipWriterTest, SinkFailureStopsTheWriter) {
  int calls = 0;
  ZipWriter writer([&calls](const void*, size_t) {
    ++calls;
    return Status::Failure("disk full");
  });
  MemoryFile big(Noise(3 * 1024 * 1024, 6));  // more than the output buffer holds
  const Status added = writer.AddFile("big.bin", big, {});
  EXPECT_FALSE(added.ok());
  EXPECT_EQ(added.message(), "disk full");
  EXPECT_FALSE(writer.AddDirectory("later", {}).ok());
  EXPECT_FALSE(writer.Finish().ok());
  EXPECT_EQ(calls, 1);
}

// A file that is shorter than it claims once `steady_reads` reads have been served.
class ShrinkingFile final : public platform::RandomAccessFile {
 public:
  ShrinkingFile(std::string data, int steady_reads)
      : data_(std::move(data)), steady_reads_(steady_reads) {}
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    size_t n = std::min(size, data_.size() - static_cast<size_t>(offset));
    if (reads_++ >= steady_reads_) n /= 2;
    std::copy_n(data_.data() + offset, n, static_cast<char*>(buffer));
    return n;
  }
  Result<int64_t> Size() const override { return static_cast<int64_t>(data_.size()); }

 private:
  std::string data_;
  int steady_reads_;
  mutable int reads_ = 0;
};

TEST_F(ZipWriterTest, FileThatShrinksWhileReadIsRefused) {
  ZipWriterOptions options;
  options.memory_limit = 4096;
  Start(options);
  // Caught before anything is written: the archive goes on.
  EXPECT_FALSE(writer_->AddFile("small.txt", ShrinkingFile("abcdef", 0), {}).ok());
  ASSERT_TRUE(Add({"next.txt", "fine"}).ok());
  // Caught in the middle of a streamed file: the archive is incomplete and says so.
  EXPECT_FALSE(writer_->AddFile("big.txt", ShrinkingFile(Text(10'000), 1), {}).ok());
  EXPECT_FALSE(writer_->Finish().ok());
}

}  // namespace
}  // namespace sfx::zip
