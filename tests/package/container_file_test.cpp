/*
 * Builds package files byte by byte, opens them with TVXContainerFile and checks which container
 * header is accepted, which blocks are listed and how their data is read and verified. Open probes
 * the file in steps of 512 bytes for a header followed by a block with data, and the lookups,
 * GetString, GetStream and Verify then work from the list it made. The fixture replaces the
 * sleeper, so the pauses of Verify are recorded and not waited for. The later tests feed in cut
 * and contradictory files and check that reading ends in good order.
 */
#include "package/container_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/scramble.h"
#include "support/package_builder.h"
#include "support/status_matchers.h"

namespace sfx {
namespace {

using ::testing::HasSubstr;

using fixtures::BlockOptions;
using fixtures::Le32;
using fixtures::Le64;
using fixtures::PackageBuilder;
using fixtures::RawBlockHeader;
using fixtures::ScratchDir;
using std::chrono::milliseconds;

// The last offset at which a header is looked for, itself included: 16,384 steps of 512 bytes.
constexpr int64_t kLastProbe = 8'388'608;
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Bytes 0, 1, 2, ... (mod 251), so that a shifted or misplaced read changes the data.
std::string Pattern(size_t size, int seed = 0) {
  std::string data(size, '\0');
  // 251 does not divide the power-of-two chunk and buffer sizes, so data displaced by such a size
  // differs: byte 256 is 5 and not 0. The seed shifts the start, which gives blocks in one file
  // different contents.
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>((i + static_cast<size_t>(seed)) % 251);
  return data;
}

std::vector<std::string> ListedNames(const TVXContainerFile& container) {
  std::vector<std::string> names;
  for (const auto& block : container.Blocks()) names.push_back(block.Name);
  return names;
}

class ContainerFileTest : public ::testing::Test {
 protected:
  ContainerFileTest() {
    container_.SetSleeperForTesting([this](milliseconds pause) { pauses_.push_back(pause); });
  }

  // Writes under the same name each time and reuses container_, so a test that loops over cases
  // also notices anything left over from an earlier open.
  Status Open(const PackageBuilder& package) {
    path_ = dir_.Write("package.exe", package.bytes());
    return container_.Open(path_);
  }

  // Verifies `name`, recording the percentages reported; `stop_at` sets the stop flag when that
  // percentage is reported.
  Result<bool> Verify(std::string_view name, bool fast = false, int stop_at = -1) {
    // Both logs are emptied first, so they describe this call alone.
    reports_.clear();
    pauses_.clear();
    return container_.Verify(name, fast, [&](int percent, bool& stop) {
      // The flag has to arrive cleared at each report, which also shows that no report follows the
      // one that set it.
      EXPECT_FALSE(stop);
      reports_.push_back(percent);
      // The default of -1 equals no percentage, so the check then runs to its end.
      if (percent == stop_at) stop = true;
    });
  }

  ScratchDir dir_;
  WideString path_;
  TVXContainerFile container_;
  std::vector<int> reports_;
  std::vector<milliseconds> pauses_;
};

// --- Finding the container -------------------------------------------------------------------

TEST_F(ContainerFileTest, FindsTheHeaderWhereTheSearchRulesSay) {
  struct Case {
    const char* label;
    PackageBuilder package;
    bool opens;
    std::string first_block;  // tells which candidate was accepted
    uint8_t version = 1;
  };
  // The parameter is a copy and the auto return type yields a value, so the result holds no
  // reference to p after the call.
  const auto with_block = [](PackageBuilder p, std::string_view name) {
    return p.AddBlock(name, "data");
  };
  // Puts a header with the given tail at 0 and an ordinary one at 512, each followed by a block
  // with a name of its own. Opening on "found" shows that the three bytes behind the version must
  // be zero for a header to count.
  const auto nonzero_tail = [&](std::string_view tail) {
    PackageBuilder p;
    p.Header(1, "WXCF", tail).AddBlock("skipped", "data").PadTo(512).Header();
    return with_block(p, "found");
  };
  // The version byte is reported and not judged: 0, 7 and 255 all open. A candidate is taken only
  // if its chain yields a block with data, so the search goes on past a bare header or one whose
  // only block is empty. Offset 1000 lies between two steps and is not looked at, while 40,960 is
  // step 80.
  Case cases[] = {
      {"header at 0", with_block(PackageBuilder().Header(), "at0"), true, "at0"},
      {"header at the last offset probed",
       with_block(PackageBuilder().PadTo(kLastProbe).Header(), "last"), true, "last"},
      {"header one step beyond the last offset",
       with_block(PackageBuilder().PadTo(kLastProbe + 512).Header(), "beyond"), false, ""},
      {"header off the 512-byte grid", with_block(PackageBuilder().PadTo(1000).Header(), "odd"),
       false, ""},
      {"byte 5 non-zero", nonzero_tail(std::string_view("\1\0\0", 3)), true, "found"},
      {"byte 6 non-zero", nonzero_tail(std::string_view("\0\1\0", 3)), true, "found"},
      {"byte 7 non-zero", nonzero_tail(std::string_view("\0\0\x80", 3)), true, "found"},
      {"version byte 0", with_block(PackageBuilder().Header(0), "v0"), true, "v0", 0},
      {"version byte 255", with_block(PackageBuilder().Header(255), "v255"), true, "v255", 255},
      {"older signature", with_block(PackageBuilder().Header(7, "VXCF"), "old"), true, "old", 7},
      {"other signature", with_block(PackageBuilder().Header(1, "XXCF"), "x"), false, ""},
      {"rejected header at 0, container 512 further",
       with_block(PackageBuilder().Header().Raw("junk").PadTo(512).Header(2), "second"), true,
       "second", 2},
      {"rejected header at 0, container far further",
       with_block(PackageBuilder().Header(9).PadTo(40960).Header(3), "far"), true, "far", 3},
      {"header whose only block has no data, container 512 further",
       with_block(PackageBuilder().Header().AddBlock("empty", "").PadTo(512).Header(), "next"),
       true, "next"},
      {"header alone", PackageBuilder().Header(), false, ""},
      {"header cut short", PackageBuilder().Raw(std::string("WXCF\1\0\0", 7)), false, ""},
      {"empty file", PackageBuilder(), false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Status opened = Open(c.package);
    ASSERT_EQ(opened.ok(), c.opens) << opened.message();
    if (c.opens) {
      EXPECT_EQ(container_.Blocks().front().Name, c.first_block);
      EXPECT_EQ(container_.Version(), c.version);
      EXPECT_EQ(container_.FileName(), path_);
    } else {
      EXPECT_THAT(opened, StatusIs(StatusCode::kFailed, HasSubstr("package.exe")));
      // A failed Open leaves nothing half read: the list and the file name are both empty.
      EXPECT_TRUE(container_.Blocks().empty());
      EXPECT_TRUE(container_.FileName().empty());
    }
  }
}

TEST_F(ContainerFileTest, MissingFileFailsWithItsName) {
  EXPECT_THAT(container_.Open(dir_.PathOf("absent.exe")),
              StatusIs(StatusCode::kFailed, HasSubstr("absent.exe")));
}

TEST_F(ContainerFileTest, AFailedOpenForgetsAnEarlierOne) {
  ASSERT_THAT(Open(PackageBuilder().Header().AddBlock("config", "a=1")), IsOk());
  // This file has a header but no block, so it fails, and the list from the first file must not
  // answer in its place.
  EXPECT_THAT(Open(PackageBuilder().Header()), StatusIs(StatusCode::kFailed));
  EXPECT_EQ(container_.IndexOf("config"), -1);
  EXPECT_TRUE(container_.FileName().empty());
}

// --- The block chain ---------------------------------------------------------------------------

TEST_F(ContainerFileTest, ListsBlocksInFileOrderWithTheirFields) {
  PackageBuilder package;
  package.PadTo(1024)
      .Header(1)
      .AddBlock("config", "key=value", {.flag_byte = 0xF7, .key = 0x33, .crc = 0xDEADBEEF})
      .AddBlock("zip", "PK-data", {.flag_byte = 0x08, .key = 0});
  ASSERT_THAT(Open(package), IsOk());
  ASSERT_EQ(container_.Blocks().size(), 2u);

  const TVXArchiveBlock& config = container_.Blocks()[0];
  // The container header at 1024 takes 8 bytes, which puts the first block at 1032. The 20 bytes
  // of its fixed fields and the 6 of its name follow, so the data starts at 1058.
  EXPECT_EQ(config.HeaderPos, 1032);
  // The length field does not count the 12 bytes up to its own end. It counts the 8 bytes of fixed
  // fields behind it, the name and the data, here 23, so the next block starts at 1032 + 12 + 23 =
  // 1067.
  EXPECT_EQ(config.Size, 8 + 6 + 9);
  // Opening lists the CRC as stored; comparing it with the data is left to Verify.
  EXPECT_EQ(config.Crc, 0xDEADBEEFu);
  // Flags is a derived value and not the stored byte: 0xF7 gives 15 here, and 0x08 gives 0 for the
  // next block.
  EXPECT_EQ(config.Flags, 15);
  EXPECT_TRUE(config.CheckCrc);
  EXPECT_TRUE(config.Scrambled);
  EXPECT_TRUE(config.Bit2);
  EXPECT_EQ(config.Key, 0x33);
  EXPECT_EQ(config.NameLen, 6u);
  EXPECT_EQ(config.Name, "config");
  EXPECT_EQ(config.DataPos, 1032 + 20 + 6);
  EXPECT_EQ(config.DataSize, 9);

  // Bit 3 is ignored; the next block starts right behind the data.
  const TVXArchiveBlock& zip = container_.Blocks()[1];
  EXPECT_EQ(zip.HeaderPos, config.DataPos + config.DataSize);
  EXPECT_EQ(zip.Flags, 0);
  EXPECT_FALSE(zip.CheckCrc);
  EXPECT_FALSE(zip.Scrambled);
  EXPECT_FALSE(zip.Bit2);
  // Without a crc option the builder stores the true CRC of the data, which is what lets other
  // tests expect Verify to pass.
  EXPECT_EQ(zip.Crc, Crc32("PK-data"));
}

TEST_F(ContainerFileTest, BlocksWithoutDataAreSkippedAndTheChainGoesOn) {
  PackageBuilder package;
  package.Header()
      .AddBlock("a", "first")
      .AddBlock("empty", "")
      // Length field 8 with a name length of 5 and no name bytes: data size -5, and the next
      // block starts 20 bytes on.
      .AddBlock("", "", {.size_field = 8, .name_len_field = 5})
      .AddBlock("b", "second");
  ASSERT_THAT(Open(package), IsOk());
  EXPECT_EQ(ListedNames(container_), (std::vector<std::string>{"a", "b"}));
  // The step to the next block is the length field plus 12, whatever data size comes out of it.
  // For the nameless block that is 8 + 12 = 20, exactly its header, so "b" is found where it
  // starts.
  EXPECT_EQ(container_.GetString("b"), "second");
}

TEST_F(ContainerFileTest, NegativeLengthFieldEndsTheChainKeepingEarlierBlocks) {
  // A negative data size only hides a block, but a negative length field ends the chain. That
  // holds even for -1, which would still lead 11 bytes forward. With the smallest value, taking
  // off the 8 bytes of fixed fields would overflow.
  for (const int64_t size : {int64_t{-1}, kInt64Min}) {
    SCOPED_TRACE(size);
    PackageBuilder package;
    package.Header()
        .AddBlock("a", "first")
        .AddBlock("neg", "data", {.size_field = size})
        .AddBlock("b", "second");
    ASSERT_THAT(Open(package), IsOk());
    EXPECT_EQ(ListedNames(container_), std::vector<std::string>{"a"});
  }
}

TEST_F(ContainerFileTest, NamesAreComparedExactlyAndTheFirstMatchWins) {
  PackageBuilder package;
  package.Header().AddBlock("config", "one").AddBlock("lpk", "pack").AddBlock("config", "two");
  ASSERT_THAT(Open(package), IsOk());
  EXPECT_EQ(container_.IndexOf("config"), 0);
  EXPECT_EQ(container_.GetString("config"), "one");
  EXPECT_EQ(container_.IndexOf("lpk"), 1);
  // Block names differ by case, unlike configuration keys, and neither a shortened name nor one
  // with a trailing blank matches.
  for (const char* other : {"Config", "CONFIG", "confi", "config ", "", "zip"}) {
    EXPECT_EQ(container_.IndexOf(other), -1) << other;
    EXPECT_THAT(container_.GetStream(other), StatusIs(StatusCode::kFailed)) << other;
  }
}

TEST_F(ContainerFileTest, NamesAreXoredWithTheKeyWhateverTheDataFlags) {
  PackageBuilder package;
  package.Header()
      .AddBlock("plainname", "readable", {.flag_byte = 0x00, .key = 0})
      .AddBlock("hidden", "plain data", {.flag_byte = 0x01, .key = 0x77})
      .AddBlock("both", "scrambled data", {.flag_byte = 0x03, .key = 0xC4});
  const auto& placed = package.blocks();
  const std::string& bytes = package.bytes();
  // The bytes in the file are checked first, so that the reads below cannot succeed merely because
  // builder and reader agree on a wrong format. Key 0 leaves the name readable; 0x77 changes it
  // even though flag byte 0x01 leaves the data plain.
  ASSERT_EQ(bytes.substr(placed[0].header_pos + 20, 9), "plainname");
  ASSERT_EQ(bytes.substr(placed[1].header_pos + 20, 6), XorText("hidden", 0x77));
  ASSERT_EQ(bytes.substr(placed[1].data_pos, 10), "plain data");
  ASSERT_THAT(Open(package), IsOk());

  EXPECT_EQ(ListedNames(container_), (std::vector<std::string>{"plainname", "hidden", "both"}));
  EXPECT_EQ(container_.GetString("plainname"), "readable");
  EXPECT_EQ(container_.GetString("hidden"), "plain data");
  EXPECT_EQ(container_.GetString("both"), "scrambled data");
  // "plainname" is left out because its CRC flag is clear, and Verify would pass it without
  // reading.
  for (const char* name : {"hidden", "both"}) {
    auto verified = Verify(name, true);
    ASSERT_THAT(verified, IsOk());
    EXPECT_TRUE(*verified) << name;
  }
}

TEST_F(ContainerFileTest, LookupsBeforeOpenFindNothing) {
  EXPECT_EQ(container_.IndexOf("config"), -1);
  EXPECT_EQ(container_.GetString("config"), "");
  EXPECT_THAT(container_.GetStream("config"), StatusIs(StatusCode::kFailed));
  auto verified = Verify("config");
  // A block that is not there is an answer and not an error: the result is ok and holds false.
  ASSERT_TRUE(verified.ok());
  EXPECT_FALSE(*verified);
}

// --- Reading blocks ----------------------------------------------------------------------------

TEST_F(ContainerFileTest, GetStreamRefusesDataRunningPastTheEnd) {
  PackageBuilder package;
  package.Header().AddBlock("config", "a=1").AddBlock("zip", Pattern(1000), {.flag_byte = 0x01});
  package.Truncate(package.blocks()[1].data_pos + 100);
  // The header and name of "zip" are complete, so it is still listed; only its data is short, with
  // 100 of 1,000 bytes left.
  ASSERT_THAT(Open(package), IsOk());
  EXPECT_EQ(container_.GetString("config"), "a=1");

  EXPECT_THAT(container_.GetStream("zip"),
              StatusIs(StatusCode::kFailed, HasSubstr("'zip' runs past the end")));
  // GetString has no way to report an error, so data that is cut off reads as empty and not as a
  // partial text.
  EXPECT_EQ(container_.GetString("zip"), "");
  EXPECT_THAT(container_.GetStream("absent"), StatusIs(StatusCode::kFailed, HasSubstr("'absent'")));

  // Verify reads what there is: the first chunk, then 36 bytes to 10 %, then nothing.
  auto verified = Verify("zip");
  ASSERT_THAT(verified, IsOk());
  EXPECT_FALSE(*verified);
  // The first chunk of 64 bytes brings no report, and the second ends at 100 of 1,000 bytes. No
  // 100 follows, because the end of the data was not reached.
  EXPECT_EQ(reports_, std::vector<int>{10});
}

TEST_F(ContainerFileTest, VerifyFailsWhenTheDataIsMissingEvenIfItsCrcWouldMatch) {
  // The CRC of no bytes is 0: a block cut off before its data must not pass on that account.
  PackageBuilder package;
  package.Header()
      .AddBlock("config", "a=1")
      .AddBlock("zip", Pattern(1000), {.flag_byte = 0x01, .crc = 0u});
  package.Truncate(package.blocks()[1].data_pos);
  ASSERT_THAT(Open(package), IsOk());
  auto verified = Verify("zip", true);
  ASSERT_THAT(verified, IsOk());
  EXPECT_FALSE(*verified);
}

// Positions beyond 4 GiB: a sparse file whose first block holds 5 GiB of zeros.
TEST_F(ContainerFileTest, BlocksBeyondFourGibibytesAreRead) {
  // The shift is done on a 64-bit value, since 5 << 30 does not fit a 32-bit int.
  constexpr int64_t kBig = int64_t{5} << 30;
  PackageBuilder head;
  // The length field is set by hand to 8 fixed bytes, 3 name bytes and the gap, so the builder
  // never has to hold 5 GiB in memory.
  head.Header().AddBlock("big", "", {.flag_byte = 0x00, .key = 0, .size_field = 8 + 3 + kBig});
  // AddBlock wrote the header and name "big"; the data is the sparse gap that follows.
  const int64_t big_data_pos = head.size();
  PackageBuilder tail;
  tail.AddBlock("after", "behind the gap", {.flag_byte = 0x03, .key = 0x21});

  path_ = dir_.Write("package.exe", head.bytes());
  std::error_code resize_error;
  // Growing the file adds bytes that read as zero and take little room where the file system
  // supports gaps. Where it cannot grow, the test is skipped and not failed.
  std::filesystem::resize_file(std::filesystem::path(path_), big_data_pos + kBig, resize_error);
  if (resize_error) GTEST_SKIP() << "no room for a sparse file: " << resize_error.message();
  {
    // The inner scope closes the stream, and so writes out its buffer, before the container opens
    // the file. Append mode puts the block right behind the gap.
    std::ofstream out(std::filesystem::path(path_), std::ios::binary | std::ios::app);
    out.write(tail.bytes().data(), static_cast<std::streamsize>(tail.bytes().size()));
  }
  ASSERT_THAT(container_.Open(path_), IsOk());
  ASSERT_EQ(ListedNames(container_), (std::vector<std::string>{"big", "after"}));
  // The 20 fixed bytes and the 5 of the name come after the gap. A position cut to 32 bits would
  // point near the start of the file.
  EXPECT_EQ(container_.Blocks()[1].DataPos, big_data_pos + kBig + 20 + 5);
  EXPECT_EQ(container_.GetString("after"), "behind the gap");
  EXPECT_TRUE(*Verify("after", true));
}

// --- Verify ------------------------------------------------------------------------------------

TEST(VerifyPacingTest, PauseAndChunkSize) {
  struct Pause {
    int64_t size;
    bool fast;
    int ms;
  };
  // Each bound belongs to the larger class: 9,999,999 bytes pause for 200 ms and 10,000,000 for
  // 100. From 100,000,000 there is no pause, and fast removes it for the smaller sizes too.
  const Pause pauses[] = {{1, false, 200},          {9'999'999, false, 200},
                          {10'000'000, false, 100}, {49'999'999, false, 100},
                          {50'000'000, false, 50},  {99'999'999, false, 50},
                          {100'000'000, false, 0},  {int64_t{1} << 40, false, 0},
                          {1000, true, 0},          {20'000'000, true, 0}};
  for (const auto& p : pauses) EXPECT_EQ(VerifyPauseMs(p.size, p.fast), p.ms) << p.size;

  struct Chunk {
    int64_t size;
    int64_t chunk;
  };
  // A chunk is one percent of the data, held between 64 and 65,536 bytes, and halves go to the
  // even neighbour: 6,450 gives 64.5 and so 64, while 6,550 gives 65.5 and so 66. The largest size
  // must end at the upper limit without overflowing on the way.
  const Chunk chunks[] = {{1, 64},
                          {1000, 64},
                          {6'449, 64},
                          {6'450, 64},  // 64.5 -> 64
                          {6'550, 66},
                          {6'551, 66},
                          {6'549, 65},
                          {12'345, 123},
                          {3'000'000, 30'000},
                          {6'553'450, 65'534},  // 65534.5 -> 65534
                          {6'553'550, 65'536},  // 65535.5 -> 65536
                          {6'553'650, 65'536},  // 65536.5 -> 65536, and no larger
                          {10'000'000, 65'536},
                          {kInt64Max, 65'536}};
  for (const auto& c : chunks) EXPECT_EQ(VerifyChunkSize(c.size), c.chunk) << c.size;
}

TEST_F(ContainerFileTest, VerifyWithoutCrcFlagPassesWithoutReading) {
  PackageBuilder package;
  package.Header().AddBlock("lpk", Pattern(5000), {.flag_byte = 0x02, .crc = 0});
  ASSERT_THAT(Open(package), IsOk());
  auto verified = Verify("lpk");
  ASSERT_TRUE(verified.ok());
  EXPECT_TRUE(*verified);
  // Bit 0 of 0x02 is clear, so the stored CRC of 0 is not compared. No percentage is reported
  // either, which means that a caller cannot wait for 100 as the sign of the end.
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(ContainerFileTest, VerifyReportsEachChangedPercentageAfterTheFirstChunk) {
  struct Case {
    size_t size;
    std::vector<int> reports;
  };
  std::vector<int> one_percent_steps;
  // Starts at 2 because the first 30,000-byte chunk completes one percent and brings no report.
  for (int p = 2; p <= 100; ++p) one_percent_steps.push_back(p);
  const Case cases[] = {
      // 64-byte chunks of a 1,000-byte block: 12.8 % -> 13, 19.2 % -> 19, ...
      {1000, {13, 19, 26, 32, 38, 45, 51, 58, 64, 70, 77, 83, 90, 96, 100}},
      // 64-byte chunks of 2,560 bytes are 2.5 % each: halves go to the even neighbour.
      {2560, {5,  8,  10, 12, 15, 18, 20, 22, 25, 28, 30, 32, 35, 38, 40, 42, 45, 48, 50, 52,
              55, 58, 60, 62, 65, 68, 70, 72, 75, 78, 80, 82, 85, 88, 90, 92, 95, 98, 100}},
      // A block below the chunk size is read at once; the empty read after it reports 100.
      {50, {100}},
      // 30,000-byte chunks, one percent each, across several read-ahead buffers.
      {3'000'000, one_percent_steps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The second block puts other bytes right behind the data, so a read running over the end
    // would spoil the CRC.
    PackageBuilder package;
    package.Header()
        .AddBlock("zip", Pattern(c.size), {.flag_byte = 0x03, .key = 0x9D})
        .AddBlock("after", "more");
    ASSERT_THAT(Open(package), IsOk());
    auto verified = Verify("zip");
    ASSERT_THAT(verified, IsOk());
    EXPECT_TRUE(*verified);
    EXPECT_EQ(reports_, c.reports);
    // Every report is followed by the pause for the block's size.
    EXPECT_EQ(pauses_, std::vector<milliseconds>(c.reports.size(), milliseconds(200)));
  }
}

TEST_F(ContainerFileTest, VerifyPausesByDataSizeUnlessFast) {
  PackageBuilder package;
  package.Header().AddBlock("zip", Pattern(10'000'000), {.flag_byte = 0x01});
  ASSERT_THAT(Open(package), IsOk());
  auto verified = Verify("zip");
  ASSERT_THAT(verified, IsOk());
  EXPECT_TRUE(*verified);
  ASSERT_FALSE(pauses_.empty());
  // One pause for each report, at the 100 ms that start with exactly this size.
  EXPECT_EQ(pauses_, std::vector<milliseconds>(reports_.size(), milliseconds(100)));
  EXPECT_EQ(reports_.back(), 100);

  // The helper empties both logs, so the missing pauses and the final 100 below belong to the fast
  // run.
  verified = Verify("zip", /*fast=*/true);
  EXPECT_TRUE(*verified);
  EXPECT_EQ(reports_.back(), 100);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(ContainerFileTest, VerifyDetectsChangedData) {
  // The CRC flag is set in both bytes; 0x03 also scrambles the data.
  for (const uint8_t flag_byte : {uint8_t{0x01}, uint8_t{0x03}}) {
    SCOPED_TRACE(flag_byte);
    PackageBuilder package;
    package.Header().AddBlock("zip", Pattern(1000), {.flag_byte = flag_byte});
    package.CorruptByte(package.blocks()[0].data_pos + 999);
    // The changed byte is the last of the 1,000, so only a check that reads to the very end can
    // find it. Opening does not look at the data and still succeeds.
    ASSERT_THAT(Open(package), IsOk());
    auto verified = Verify("zip", true);
    ASSERT_TRUE(verified.ok());
    EXPECT_FALSE(*verified);
    // The mismatch is known only once all data is read, so a final report of 100 does not mean
    // that the block passed.
    EXPECT_EQ(reports_.back(), 100);
  }
}

TEST_F(ContainerFileTest, VerifyStopsAtOnceWhenAsked) {
  PackageBuilder package;
  package.Header().AddBlock("zip", Pattern(1000), {.flag_byte = 0x01, .crc = 12345});
  ASSERT_THAT(Open(package), IsOk());
  auto verified = Verify("zip", false, /*stop_at=*/26);
  ASSERT_TRUE(verified.ok());
  EXPECT_TRUE(*verified);  // the CRC is wrong, but it is not compared
  // The 26 comes after four chunks of 64 bytes: 256 of 1,000 bytes are 25.6 %. The list ends with
  // the report that set the flag.
  EXPECT_EQ(reports_, (std::vector<int>{13, 19, 26}));
  EXPECT_EQ(pauses_.size(), 3u);  // the pause still follows the report that stopped it
}

TEST_F(ContainerFileTest, VerifyOfMissingBlockIsFalseAndOfVanishedFileAFailure) {
  PackageBuilder package;
  package.Header().AddBlock("zip", Pattern(1000), {.flag_byte = 0x01});
  ASSERT_THAT(Open(package), IsOk());
  auto missing = Verify("config");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);

  dir_.Remove("package.exe");
  // The block is still listed, but its data is read from the file at this point. The missing file
  // therefore shows only now, and as a failure where a missing block gives false.
  auto vanished = Verify("zip");
  ASSERT_FALSE(vanished.ok());
  EXPECT_NE(vanished.message().find("package.exe"), std::string::npos) << vanished.message();
  EXPECT_TRUE(reports_.empty());
  EXPECT_THAT(container_.GetStream("zip"), StatusIs(StatusCode::kFailed, HasSubstr("package.exe")));
}

// --- Hostile files -----------------------------------------------------------------------------

TEST_F(ContainerFileTest, TruncatedAtEveryByteListsOnlyWhatIsComplete) {
  PackageBuilder full;
  full.PadTo(512)
      .Header()
      .AddBlock("config", Pattern(20, 1))
      .AddBlock("lpk", Pattern(30, 2), {.flag_byte = 0x03, .key = 0})
      .AddBlock("zip", Pattern(70, 3), {.flag_byte = 0x01});
  const std::vector<std::string> names = {"config", "lpk", "zip"};
  const std::vector<std::string> data = {Pattern(20, 1), Pattern(30, 2), Pattern(70, 3)};
  for (int64_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    // Only the copy is cut. The full package keeps the positions that tell what each cut should
    // still contain.
    PackageBuilder cut = full;
    cut.Truncate(length);
    const bool opened = Open(cut).ok();
    // A block is listed once its header and name are complete.
    std::vector<std::string> expected;
    for (size_t i = 0; i < names.size(); ++i) {
      // data_pos is the first byte behind the name, so a file of exactly that length has the whole
      // name and none of the data.
      if (length >= full.blocks()[i].data_pos) expected.push_back(names[i]);
    }
    // Open succeeds as soon as one block can be listed. The first length to do so is 546: 512
    // bytes of padding, 8 of container header, 20 of block header and the 6 of "config".
    ASSERT_EQ(opened, !expected.empty());
    ASSERT_EQ(ListedNames(container_), expected);
    for (size_t i = 0; i < expected.size(); ++i) {
      const bool complete = length >= full.blocks()[i].end;
      // Data is returned whole or not at all, even when a single byte is missing.
      EXPECT_EQ(container_.GetString(names[i]), complete ? data[i] : "");
      auto verified = Verify(names[i], true);
      ASSERT_THAT(verified, IsOk());
      EXPECT_EQ(*verified, complete);
    }
  }
}

TEST_F(ContainerFileTest, HostileBlockHeadersEndTheChainSafely) {
  const std::string long_name(65535, 'n');
  struct Case {
    const char* label;
    PackageBuilder package;
    std::vector<std::string> listed;
  };
  const auto good = [] { return PackageBuilder().Header().AddBlock("good", "data"); };
  // A block whose own header and name are complete is listed even if its length leads nowhere; the
  // chain ends behind it, so "x" is not reached. In the overflow case the block starts at 36, and
  // 36 + 12 + the largest value - 20 exceeds that value by 28, so the end has to be checked before
  // it is added up.
  Case cases[] = {
      {"length field at the largest value",
       good().AddBlock("huge", "abc", {.size_field = kInt64Max}).AddBlock("x", "y"),
       {"good", "huge"}},
      {"length field whose end position overflows",
       good().AddBlock("wrap", "abc", {.size_field = kInt64Max - 20}).AddBlock("x", "y"),
       {"good", "wrap"}},
      {"length field at the smallest value",
       good().AddBlock("neg", "abc", {.size_field = kInt64Min}),
       {"good"}},
      {"name of 65,535 bytes",
       good().AddBlock(long_name, "data").AddBlock("next", "x"),
       {"good", long_name, "next"}},
      {"name of 65,535 bytes cut by the end of the file",
       good().Raw(RawBlockHeader(8 + 65535 + 10, 65535, 0x01) + "only a few name bytes"),
       {"good"}},
      {"name length beyond the end of the file as the first block",
       PackageBuilder().Header().Raw(RawBlockHeader(100000, 65535, 0x01)),
       {}},
      {"block signature cut short", good().Raw("VB"), {"good"}},
      {"fixed fields cut short", good().Raw("VBL" + std::string(1, '\0') + Le64(30)), {"good"}},
      // The stored CRC is that of the whole data, so the byte that is there does not match it.
      {"next block position beyond the end",
       good().AddBlock("far", "x", {.crc = 1, .size_field = 1 << 30}),
       {"good", "far"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Open(c.package).ok(), !c.listed.empty());
    ASSERT_EQ(ListedNames(container_), c.listed);
    // Some sizes here are close to the largest value. Completeness is therefore tested by taking
    // DataPos off the file size, since adding it to DataSize could overflow.
    for (const auto& block : container_.Blocks()) {
      // Data that lies past the end is refused before any allocation and fails the check.
      const bool complete = block.DataSize <= c.package.size() - block.DataPos;
      EXPECT_EQ(container_.GetStream(block.Name).ok(), complete);
      auto verified = Verify(block.Name, true);
      ASSERT_THAT(verified, IsOk());
      EXPECT_EQ(*verified, complete);
    }
  }
}

TEST_F(ContainerFileTest, HeaderAtEveryBoundaryWithoutBlocksIsRejected) {
  PackageBuilder package;
  // Both ends are included, which makes 16,385 headers. Padding follows each but the last, which
  // ends the file.
  for (int64_t pos = 0; pos <= kLastProbe; pos += 512) package.PadTo(pos).Header();
  EXPECT_THAT(Open(package), StatusIs(StatusCode::kFailed,
                                      HasSubstr("no container header is followed by a block")));
}

// Each 512-byte slot holds a header and an unlisted block that jumps to the next slot's block, so
// every candidate's chain walks through all later slots and then a long run of 12-byte unlisted
// blocks. Walking each chain anew would take billions of steps.
TEST_F(ContainerFileTest, HeadersWhoseChainsRunThroughAllLaterOnesAreRejectedQuickly) {
  PackageBuilder package;
  // Length 500 with a name length of 492: no data, next block at +512.
  const std::string jump = RawBlockHeader(500, 492);
  // The block stands at pos + 8 and steps 12 + 500 = 512 bytes, onto the block of the next slot.
  // Its 8 fixed bytes and 492 name bytes use up the whole length of 500, so no data is left and it
  // is not listed.
  for (int64_t pos = 0; pos <= kLastProbe; pos += 512) package.PadTo(pos).Header().Raw(jump);
  // The last jump lands at 8,389,128; from there, empty blocks of 12 bytes each.
  package.PadTo(kLastProbe + 512 + 8);
  // A length field of 0 leaves no room for data and steps 12 bytes. A unit therefore needs just
  // the signature and the length, and the fields that should follow overlap the next unit.
  const std::string unit = RawBlockHeader(0, 0).substr(0, 12);
  // All 16,385 candidates lead into this run, which comes to about 3.3 billion steps if each chain
  // is followed to its end.
  for (int i = 0; i < 200'000; ++i) package.Raw(unit);
  // Nothing here measures time; following every chain anew would show as a test that takes very
  // long, not as a failed check.
  EXPECT_THAT(Open(package), StatusIs(StatusCode::kFailed,
                                      HasSubstr("no container header is followed by a block")));
}

TEST_F(ContainerFileTest, ListingStopsAtItsLimits) {
  {
    SCOPED_TRACE("block count");
    PackageBuilder package;
    package.Header();
    std::string body;
    // The four name bytes are the block's index, added as they are, so a name tells which block
    // was listed. The data is a single byte, because a block without data would not be listed.
    const auto block = [](uint32_t i) { return RawBlockHeader(8 + 4 + 1, 4) + Le32(i) + "d"; };
    // Three blocks more than the limit are written. They are left out without making Open fail.
    for (uint32_t i = 0; i < kMaxListedBlocks + 3; ++i) body += block(i);
    package.Raw(body);
    ASSERT_THAT(Open(package), IsOk());
    ASSERT_EQ(container_.Blocks().size(), kMaxListedBlocks);
    // Indexes start at 0, so the last block listed is the limit less one, and the next name is
    // already unknown.
    EXPECT_EQ(container_.Blocks().back().Name, Le32(kMaxListedBlocks - 1));
    EXPECT_EQ(container_.IndexOf(Le32(kMaxListedBlocks)), -1);
  }
  {
    SCOPED_TRACE("name bytes");
    PackageBuilder package;
    package.Header();
    // The number of whole names that fit into the limit. The loop writes one more, and that one
    // has to be left out.
    const size_t fit = kMaxListedNameBytes / 65535;
    for (size_t i = 0; i <= fit; ++i) {
      std::string name(65535, 'n');
      // The index overwrites the first 8 bytes instead of being added, so the names differ but
      // keep exactly 65,535 bytes, on which the division above relies.
      name.replace(0, 8, Le64(static_cast<int64_t>(i)));
      package.AddBlock(name, "d", {.flag_byte = 0, .key = 0});
    }
    ASSERT_THAT(Open(package), IsOk());
    EXPECT_EQ(container_.Blocks().size(), fit);
  }
}

}  // namespace
}  // namespace sfx
