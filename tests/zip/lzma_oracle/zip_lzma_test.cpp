// Zip entries of methods 14 (LZMA) and 95 (xz) as other tools write them, read through the zip
// reader with matching CRCs: Debian's 7-Zip (7zz a -tzip -mm=LZMA, -mm=XZ) and Python's zipfile
// (ZIP_LZMA). A test whose tool is missing is skipped and says so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "support/noise.h"
#include "zip/lzma_oracle/xz_oracle.h"
#include "zip/zip_format.h"
#include "zip/zip_test_support.h"

namespace sfx::zip::testing {
namespace {

class ZipLzmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sfx-zip-lzma-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    files_["text.txt"] = TextLike(300000, 1);
    files_["noise.bin"] = fixtures::Noise(70000, 2);
    files_["runs.bin"] = std::string(100000, 'z') + TextLike(5000, 3);
    files_["empty"] = "";
    std::string program = ReadFileBytes("/usr/bin/ls");
    program.resize(std::min<size_t>(program.size(), 200000));
    files_["program"] = program;
    for (const auto& [name, data] : files_) {
      std::ofstream(folder_ + "/" + name, std::ios::binary) << data;
    }
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  // The files' names, for a command line.
  std::string Names() const {
    std::string names;
    for (const auto& [name, data] : files_) names += " '" + name + "'";
    return names;
  }

  bool Run(const std::string& command) {
    return std::system(("cd '" + folder_ + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Reads every entry of the archive: each must be one of the files, read with its CRC checked;
  // returns how many entries had `method`.
  int ExpectReadsBack(const std::string& archive, uint16_t method) {
    const RecordingFile file(zip::testing::ReadFileBytes(folder_ + "/" + archive));
    ZipReader reader;
    const Status opened = reader.Open(file);
    EXPECT_TRUE(opened.ok()) << opened.message();
    if (!opened.ok()) return 0;
    int with_method = 0;
    ZipEntryReader entry_reader;
    for (size_t i = 0; i < reader.size(); ++i) {
      const ZipEntry entry = reader.entry(i);
      const std::string name(entry.raw_name);
      SCOPED_TRACE(archive + ": " + name);
      // Small reads, so that decoders are fed in pieces, and the reader reused.
      const EntryRead read = ReadEntry(reader, i, {}, 4093, &entry_reader);
      EXPECT_TRUE(read.status.ok()) << read.status.message();
      EXPECT_EQ(files_.count(name), 1u);
      EXPECT_TRUE(read.data == files_[name]) << read.data.size() << " bytes";
      with_method += entry.method == method ? 1 : 0;
    }
    EXPECT_EQ(reader.size(), files_.size());
    return with_method;
  }

  std::string folder_;
  std::map<std::string, std::string> files_;
};

TEST_F(ZipLzmaTest, SevenZipLzmaAndXz) {
  if (!Run("command -v 7zz")) GTEST_SKIP() << "7zz is missing (Debian: 7zip)";
  ASSERT_TRUE(Run("7zz a -tzip -mm=LZMA lzma.zip" + Names()));
  EXPECT_GE(ExpectReadsBack("lzma.zip", kMethodLzma), 3);
  ASSERT_TRUE(Run("7zz a -tzip -mm=LZMA:d=64k:lc=0:lp=2:pb=0 lzma-options.zip" + Names()));
  EXPECT_GE(ExpectReadsBack("lzma-options.zip", kMethodLzma), 3);
  ASSERT_TRUE(Run("7zz a -tzip -mm=XZ xz.zip" + Names()));
  EXPECT_GE(ExpectReadsBack("xz.zip", kMethodXz), 3);
}

TEST_F(ZipLzmaTest, PythonZipfileLzma) {
  if (!Run("python3 -c 'import lzma, zipfile'")) GTEST_SKIP() << "python3 with lzma is missing";
  ASSERT_TRUE(
      Run("python3 -c \"import os, zipfile\n"
          "with zipfile.ZipFile('python.zip', 'w', zipfile.ZIP_LZMA) as z:\n"
          "    for name in sorted(os.listdir('.')):\n"
          "        if name != 'python.zip': z.write(name)\""));
  EXPECT_EQ(ExpectReadsBack("python.zip", kMethodLzma), static_cast<int>(files_.size()));
}

}  // namespace
}  // namespace sfx::zip::testing
