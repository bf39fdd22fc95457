// Archives from the writer, read back by Python's zipfile (names, sizes, CRCs, modes, times,
// its CRC test of every entry) and by Info-ZIP's unzip (its test, and an extraction whose file
// times must be the ones written). Every layout the writer chooses is covered: in memory and
// streamed, stored and deflated, with and without Zip64 records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/scramble.h"
#include "support/package_builder.h"
#include "zip/zip_time.h"
#include "zip/zip_writer.h"

namespace sfx::zip {
namespace {

using fixtures::MemoryFile;
using fixtures::ScratchDir;

// The same seven items are packed by ZipWriter under each layout, saved in a scratch folder and
// judged by an outside program through its exit status and output. SetUp builds the archive before
// each test, so both tests find path_ ready. They walk Items() again to compute what the program
// should report, so an item added to that list is packed and checked without further changes. A
// test whose program is not installed is skipped.
struct Item {
  std::string name;
  std::string content;
  bool directory = false;
  int64_t modified = 1'700'000'000;
  uint32_t mode = 0;
};

// A linear congruential generator with a fixed seed gives the same bytes on every run. The top
// byte of the state is taken because the low bits of such a generator repeat after short periods,
// and a pattern there would let deflate shrink data meant to resist it.
std::string Noise(size_t size) {
  std::string data(size, '\0');
  uint32_t state = 12345;
  for (char& c : data) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return data;
}

// Each line carries the length so far, so the lines differ but still compress well. The last line
// usually overshoots and is cut by resize to the exact size.
std::string Text(size_t size) {
  std::string text;
  while (text.size() < size) text += "zip oracle line " + std::to_string(text.size()) + "\n";
  text.resize(size);
  return text;
}

// Folders end in a slash and come before what they hold. The first time is odd on purpose: a DOS
// time keeps even seconds only, so 1'700'000'001 comes back exactly only from the extended
// timestamp.
const std::vector<Item>& Items() {
  static const std::vector<Item> items = {
      {"readme.txt", Text(30'000), false, 1'700'000'001, 0644},
      {"empty.dat", "", false, 1'600'000'000, 0600},
      {"noise.bin", Noise(40'000), false, 1'500'000'000, 0644},
      {"folder/", "", true, 1'400'000'000, 0755},
      {"folder/Документ — копия.txt", "Привет, мир\n", false, 1'300'000'000, 0644},
      {"folder/日本語/", "", true, 1'200'000'000, 0700},
      {"folder/日本語/tool.sh", "#!/bin/sh\necho hi\n", false, 1'100'000'000, 0755},
  };
  return items;
}

struct Layout {
  const char* label;
  ZipWriterOptions options;
};

// The lowered limits let small items reach the paths meant for big ones: 30'000 and 40'000 bytes
// exceed the memory limit of 4096, and seven entries exceed the Zip64 count of 3.
std::vector<Layout> Layouts() {
  Layout streamed{"streamed", {}};
  streamed.options.memory_limit = 4096;
  Layout zip64{"zip64", {}};
  zip64.options.memory_limit = 4096;
  zip64.options.zip64_threshold = 1000;
  zip64.options.zip64_count_threshold = 3;
  return {{"in memory", {}}, streamed, zip64};
}

// Runs a shell command; returns its exit status and standard output.
int RunCommand(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  // The output is drained before pclose, as a child blocked on a full pipe would never exit.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name) {
  std::string ignored;
  return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1", &ignored) == 0;
}

class ZipOracle : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    std::string out;
    ZipWriter writer(
        [&out](const void* data, size_t size) {
          out.append(static_cast<const char*>(data), size);
          return Status::Ok();
        },
        GetParam().options);
    for (const Item& item : Items()) {
      const ZipItemInfo info{item.modified, item.mode};
      const Status added = item.directory
                               ? writer.AddDirectory(item.name, info)
                               : writer.AddFile(item.name, MemoryFile(item.content), info);
      ASSERT_TRUE(added.ok()) << added.message();
    }
    // A ZIP ends with its central directory, so the bytes are saved only once Finish has
    // succeeded. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(writer.Finish().ok());
    path_ = WideToUtf8(dir_.Write("archive.zip", out));
  }

  ScratchDir dir_;
  std::string path_;
};

// The script sits between single quotes on the shell's command line, so it must not contain one
// itself. The upper 16 bits of external_attr hold the Unix mode.
constexpr char kPythonLister[] = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print("testzip", z.testzip())
    for i in z.infolist():
        print("\t".join([i.filename, str(i.file_size), "%08x" % i.CRC, "%o" % (i.external_attr >> 16),
                         "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time]))
)PY";

TEST_P(ZipOracle, PythonZipfileReadsEveryEntry) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not found";
  std::string output;
  const std::string command =
      "PYTHONIOENCODING=utf-8 python3 -c '" + std::string(kPythonLister) + "' '" + path_ + "' 2>&1";
  ASSERT_EQ(RunCommand(command, &output), 0) << output;
  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "testzip None");  // None: every CRC matched
  for (const Item& item : Items()) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing " << item.name;
    // File type bits of a Unix mode: a file with 0644 is listed as 100644, a folder with 0755 as
    // 40755.
    const uint32_t type = item.directory ? 040000 : 0100000;
    const DosDateTime dos = [&] {
      DosDateTime local = LocalCivilTime(item.modified);
      // Rounds down to the DOS step of two seconds, so 21 is expected as 20.
      local.second -= local.second % 2;
      return local;
    }();
    char expected_time[32];
    std::snprintf(expected_time, sizeof expected_time, "%04d-%02d-%02d %02d:%02d:%02d", dos.year,
                  dos.month, dos.day, dos.hour, dos.minute, dos.second);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(item.content));
    std::ostringstream mode;
    mode << std::oct << (type | item.mode);
    EXPECT_EQ(line, item.name + "\t" + std::to_string(item.content.size()) + "\t" + crc + "\t" +
                        mode.str() + "\t" + expected_time);
  }
  // A further line would be an entry nobody added.
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

TEST_P(ZipOracle, InfoZipTestsAndExtractsWithTimes) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip not found";
  std::string output;
  EXPECT_EQ(RunCommand("LC_ALL=C.UTF-8 unzip -t '" + path_ + "' 2>&1", &output), 0) << output;
  EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;

  const std::string target = WideToUtf8(dir_.PathOf("out"));
  ASSERT_EQ(RunCommand("LC_ALL=C.UTF-8 unzip -q '" + path_ + "' -d '" + target + "' 2>&1", &output),
            0)
      << output;
  for (const Item& item : Items()) {
    SCOPED_TRACE(item.name);
    const std::string path = target + "/" + item.name;
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(S_ISDIR(info.st_mode), item.directory);
    if (!item.directory) {
      EXPECT_EQ(static_cast<uint64_t>(info.st_size), item.content.size());
      EXPECT_EQ(info.st_mode & 0777, item.mode);
      // Times come from the extended timestamp, to the second.
      EXPECT_EQ(info.st_mtime, item.modified);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ZipOracle, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& param_info) {
                           // GoogleTest allows only letters, digits and underscores here, so "in
                           // memory" becomes "in_memory".
                           std::string name = param_info.param.label;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace sfx::zip
