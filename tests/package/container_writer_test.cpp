#include "package/container_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/scramble.h"
#include "package/container_file.h"
#include "support/package_builder.h"
#include "support/status_matchers.h"

namespace sfx {
namespace {

using fixtures::MemoryFile;
using fixtures::ScratchDir;

std::string Pattern(size_t size, int seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 253);
  return data;
}

// A zip file whose reads can be made to change or fall short after a number of reads.
class UnsteadyFile final : public platform::RandomAccessFile {
 public:
  enum class Change { kContent, kLength };
  UnsteadyFile(std::string data, int steady_reads, Change change)
      : data_(std::move(data)), steady_reads_(steady_reads), change_(change) {}
  Result<size_t> ReadAt(int64_t offset, void* buffer, size_t size) const override {
    const bool changed = reads_++ >= steady_reads_;
    const auto start = static_cast<size_t>(offset);
    size_t n = std::min(size, data_.size() - std::min(start, data_.size()));
    if (changed && change_ == Change::kLength) n /= 2;
    std::copy_n(data_.data() + start, n, static_cast<char*>(buffer));
    if (changed && change_ == Change::kContent && n > 0) static_cast<char*>(buffer)[0] ^= 1;
    return n;
  }
  Result<int64_t> Size() const override { return static_cast<int64_t>(data_.size()); }

 private:
  std::string data_;
  int steady_reads_;
  Change change_;
  mutable int reads_ = 0;
};

class ContainerWriterTest : public ::testing::Test {
 protected:
  // Opens what the writer produced as a package file.
  Status OpenWritten(TVXContainerFile& container) {
    return container.Open(dir_.Write("package.exe", out_));
  }

  ScratchDir dir_;
  std::string out_;
  ContainerWriter writer_{SinkToString(out_)};
};

TEST_F(ContainerWriterTest, PackagesReadBackWithTheLayoutTheStubExpects) {
  struct Case {
    size_t stub_size;
    int64_t header_offset;
  };
  const Case cases[] = {{0, 0},     {1, 512},    {511, 512},
                        {512, 512}, {513, 1024}, {8'388'608, 8'388'608}};
  const std::string config = "archive_id=4711\nprogram_name=Demo\n";
  const std::string lpk = Pattern(3000, 1);
  const std::string logo = Pattern(700, 2);
  const std::string desc = "{\\rtf1 description}";
  const std::string custom = "plain custom data";
  MemoryFile zip(Pattern(200'000, 3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stub_size);
    out_.clear();
    ContainerWriter writer(SinkToString(out_));
    const std::string stub = Pattern(c.stub_size, 4);
    ASSERT_TRUE(writer.Begin(stub));
    ASSERT_TRUE(writer.AddConfig(config));
    ASSERT_TRUE(writer.AddResource("lpk", lpk));
    ASSERT_TRUE(writer.AddResource("logo", logo));
    ASSERT_TRUE(writer.AddResource("desc_en", desc));
    ASSERT_TRUE(writer.AddBlock(
        "custom", custom, {.check_crc = false, .scrambled = false, .bit2 = true, .flags = 9}));
    ASSERT_TRUE(writer.AddZip(zip));
    ASSERT_TRUE(writer.Finish());

    // Stub, zeros up to the header, header.
    EXPECT_EQ(writer.header_offset(), c.header_offset);
    EXPECT_EQ(writer.bytes_written(), static_cast<int64_t>(out_.size()));
    EXPECT_EQ(out_.substr(0, stub.size()), stub);
    EXPECT_EQ(out_.substr(stub.size(), c.header_offset - stub.size()),
              std::string(c.header_offset - stub.size(), '\0'));
    EXPECT_EQ(out_.substr(c.header_offset, 8), std::string("WXCF\x01\0\0\0", 8));

    TVXContainerFile container;
    ASSERT_THAT(OpenWritten(container), IsOk());
    EXPECT_EQ(container.Version(), 1);
    const auto& blocks = container.Blocks();
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks[0].HeaderPos, c.header_offset + 8);
    struct Expected {
      std::string name;
      std::string data;
      bool check_crc;
      bool scrambled;
    };
    const Expected expected[] = {
        {"config", config, true, true},   {"lpk", lpk, false, true},
        {"logo", logo, false, true},      {"desc_en", desc, false, true},
        {"custom", custom, false, false}, {"zip", zip.data(), true, false}};
    for (size_t i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE(expected[i].name);
      const TVXArchiveBlock& block = blocks[i];
      EXPECT_EQ(block.Name, expected[i].name);
      EXPECT_EQ(block.CheckCrc, expected[i].check_crc);
      EXPECT_EQ(block.Scrambled, expected[i].scrambled);
      EXPECT_EQ(block.Crc, Crc32(expected[i].data));  // the real CRC, flag or not
      EXPECT_EQ(block.Key, BlockKeyFor(block.Name));
      EXPECT_NE(block.Key, 0);
      // Names are always stored scrambled; data as the layout says.
      EXPECT_EQ(out_.substr(block.HeaderPos + 20, block.NameLen), XorText(block.Name, block.Key));
      EXPECT_EQ(out_.substr(block.DataPos, block.DataSize),
                block.Scrambled ? XorText(expected[i].data, block.Key) : expected[i].data);
      EXPECT_EQ(container.GetString(block.Name), expected[i].data);
      auto verified = container.Verify(block.Name, true, nullptr);
      ASSERT_TRUE(verified.ok());
      EXPECT_TRUE(*verified);
    }
    EXPECT_EQ(blocks[4].Flags, 9);
    EXPECT_TRUE(blocks[4].Bit2);
    // The zip data is the last thing in the file.
    EXPECT_EQ(blocks[5].DataPos + blocks[5].DataSize, static_cast<int64_t>(out_.size()));
  }
}

TEST_F(ContainerWriterTest, SameInputGivesTheSameBytes) {
  const auto build = [](std::string& out) {
    ContainerWriter writer(SinkToString(out));
    MemoryFile zip("PK zip bytes");
    EXPECT_TRUE(writer.Begin("stub"));
    EXPECT_TRUE(writer.AddConfig("a=1"));
    EXPECT_TRUE(writer.AddResource("lpk", "pack"));
    EXPECT_TRUE(writer.AddZip(zip));
  };
  std::string first;
  std::string second;
  build(first);
  build(second);
  EXPECT_EQ(first, second);
}

TEST(BlockKeyTest, KeysAreNeverZero) {
  // Among this many names some have a CRC whose low byte is 0.
  for (int i = 0; i < 20'000; ++i) {
    const std::string name = "block" + std::to_string(i);
    ASSERT_NE(BlockKeyFor(name), 0) << name;
  }
}

TEST_F(ContainerWriterTest, ZipIsStreamedInBoundedPiecesIntoACommittedFile) {
  const std::string zip_data = Pattern(3 * ContainerWriter::kCopyBufferSize + 5, 5);
  const WideString zip_path = dir_.Write("payload.zip", zip_data);
  auto zip = platform::OpenForReading(zip_path);
  ASSERT_THAT(zip, IsOk());

  const WideString package_path = dir_.PathOf("package.exe");
  auto output = platform::CreateOutputFile(package_path);
  ASSERT_THAT(output, IsOk());
  size_t largest_write = 0;
  ByteSink file_sink = SinkToFile(**output);
  ContainerWriter writer([&](const void* data, size_t size) {
    largest_write = std::max(largest_write, size);
    return file_sink(data, size);
  });
  ASSERT_TRUE(writer.Begin(Pattern(1000, 6)));
  ASSERT_TRUE(writer.AddConfig("a=1"));
  Status added = writer.AddZip(**zip);
  ASSERT_TRUE(added) << added.message();
  ASSERT_TRUE(writer.Finish());
  ASSERT_TRUE((*output)->Commit());
  EXPECT_LE(largest_write, ContainerWriter::kCopyBufferSize);

  TVXContainerFile container;
  ASSERT_THAT(container.Open(package_path), IsOk());
  auto verified = container.Verify("zip", true, nullptr);
  ASSERT_THAT(verified, IsOk());
  EXPECT_TRUE(*verified);
  EXPECT_EQ(container.GetString("zip"), zip_data);
}

TEST_F(ContainerWriterTest, ZipThatChangesWhileBeingReadIsRefused) {
  const std::string data = Pattern(2 * ContainerWriter::kCopyBufferSize + 1, 7);
  struct Case {
    const char* label;
    UnsteadyFile::Change change;
    int steady_reads;
    const char* message;
    bool during_copy;
  };
  // Three reads per pass: the change comes during the first or the second pass.
  const Case cases[] = {
      {"content changes between passes", UnsteadyFile::Change::kContent, 3, "changed", true},
      {"content changes late in the copy", UnsteadyFile::Change::kContent, 5, "changed", true},
      {"file shrinks during the CRC pass", UnsteadyFile::Change::kLength, 1, "shorter", false},
      {"file shrinks during the copy", UnsteadyFile::Change::kLength, 4, "shorter", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    out_.clear();
    ContainerWriter writer(SinkToString(out_));
    ASSERT_TRUE(writer.Begin(""));
    ASSERT_TRUE(writer.AddConfig("a=1"));
    const size_t size_before = out_.size();
    Status added = writer.AddZip(UnsteadyFile(data, c.steady_reads, c.change));
    ASSERT_FALSE(added);
    EXPECT_NE(added.message().find("'zip'"), std::string::npos) << added.message();
    EXPECT_NE(added.message().find(c.message), std::string::npos) << added.message();
    // Refused before writing, the package can still be finished; a broken copy cannot.
    EXPECT_EQ(out_.size() == size_before, !c.during_copy);
    EXPECT_EQ(writer.Finish().ok(), !c.during_copy);
  }
}

TEST_F(ContainerWriterTest, RefusesWhatTheReaderCouldNotRead) {
  using Step = std::function<Status(ContainerWriter&)>;
  const auto begun = [](ContainerWriter& w) { return w.Begin("stub"); };
  const auto nothing = [](ContainerWriter&) { return Status::Ok(); };
  const auto zip_added = [](ContainerWriter& w) {
    if (Status s = w.Begin("stub"); !s) return s;
    return w.AddZip(MemoryFile("zip"));
  };
  struct Case {
    const char* label;
    Step setup;
    Step refused;
    std::string message;
  };
  const Case cases[] = {
      {"stub padded beyond the last header offset", nothing,
       [](ContainerWriter& w) { return w.Begin(std::string(8'388'609, 'S')); },
       "stub is too large"},
      {"block before Begin", nothing, [](ContainerWriter& w) { return w.AddConfig("a=1"); },
       "'config': the package has not been begun"},
      {"Begin twice", begun, [](ContainerWriter& w) { return w.Begin("stub"); }, "already"},
      {"empty name", begun, [](ContainerWriter& w) { return w.AddResource("", "x"); },
       "needs a name"},
      {"name of 65,536 bytes", begun,
       [](ContainerWriter& w) { return w.AddResource(std::string(65536, 'n'), "x"); },
       "65536 bytes is too long"},
      {"empty data", begun, [](ContainerWriter& w) { return w.AddResource("lpk", ""); },
       "'lpk' has no data"},
      {"empty zip", begun, [](ContainerWriter& w) { return w.AddZip(MemoryFile("")); },
       "'zip' has no data"},
      {"same name twice",
       [](ContainerWriter& w) {
         if (Status s = w.Begin("stub"); !s) return s;
         return w.AddResource("lpk", "one");
       },
       [](ContainerWriter& w) { return w.AddResource("lpk", "two"); },
       "'lpk' is already in the package"},
      {"zip as an ordinary block", begun,
       [](ContainerWriter& w) { return w.AddBlock("zip", "PK", {.check_crc = true}); },
       "'zip' is the payload"},
      {"flags beyond 4 bits", begun,
       [](ContainerWriter& w) { return w.AddBlock("x", "data", {.flags = 16}); }, "'x': flags 16"},
      {"block after the zip", zip_added,
       [](ContainerWriter& w) { return w.AddResource("logo", "bmp"); },
       "'logo': no block may follow the zip block"},
      {"second zip", zip_added, [](ContainerWriter& w) { return w.AddZip(MemoryFile("zip")); },
       "'zip': no block may follow the zip block"},
      {"finish without blocks", begun, [](ContainerWriter& w) { return w.Finish(); },
       "holds no block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out;
    ContainerWriter writer(SinkToString(out));
    ASSERT_TRUE(c.setup(writer));
    const size_t size_before = out.size();
    Status refused = c.refused(writer);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find(c.message), std::string::npos) << refused.message();
    EXPECT_EQ(out.size(), size_before);
  }
}

TEST_F(ContainerWriterTest, LongestNameIsWrittenAndFound) {
  const std::string name(65535, 'n');
  ASSERT_TRUE(writer_.Begin(""));
  ASSERT_TRUE(writer_.AddResource(name, "data"));
  TVXContainerFile container;
  ASSERT_THAT(OpenWritten(container), IsOk());
  EXPECT_EQ(container.IndexOf(name), 0);
  EXPECT_EQ(container.GetString(name), "data");
}

TEST_F(ContainerWriterTest, SinkFailureStopsTheWriter) {
  int writes = 0;
  ContainerWriter writer([&](const void*, size_t) {
    return ++writes == 4 ? Status::Failure("out.exe: disk full") : Status::Ok();
  });
  ASSERT_TRUE(writer.Begin("stub"));        // stub, padding, container header
  Status failed = writer.AddConfig("a=1");  // the block header is the fourth write
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "out.exe: disk full");
  Status later = writer.AddResource("lpk", "pack");
  ASSERT_FALSE(later);
  EXPECT_NE(later.message().find("earlier write failed"), std::string::npos) << later.message();
  EXPECT_FALSE(writer.Finish());
}

}  // namespace
}  // namespace sfx
