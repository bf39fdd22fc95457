// Documents kept in files: the reader's verdict on the shared corpus (tests/xml/corpus, also
// compared with libxml2 by the oracle test), and the fuzzer's corpus and regression inputs,
// replayed through the same checks as the fuzz target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "xml/xml_document.h"
#include "xml/xml_test_support.h"

namespace sfx::xml {
namespace {

// The repository's root, from this file's path (tests/xml/<this file>).
std::filesystem::path RepositoryRoot() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file.is_open()) << path;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(XmlCorpus, VerdictsMatchTheExpectedList) {
  const std::filesystem::path folder = RepositoryRoot() / "tests" / "xml" / "corpus";
  std::istringstream expected(ReadFile(folder / "EXPECTED"));
  std::string line;
  int documents = 0;
  while (std::getline(expected, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::string verdict;
    fields >> name >> verdict;
    ASSERT_TRUE(verdict == "ok" || verdict == "error") << line;
    const std::string bytes = ReadFile(folder / name);
    const Result<XmlDocument> document = ParseXml(bytes);
    EXPECT_EQ(document.ok(), verdict == "ok") << name << ": " << document.message();
    EXPECT_EQ(testing::CheckRoundTrip(bytes), "") << name;
    ++documents;
  }
  EXPECT_GT(documents, 0) << "no documents listed in " << folder;
}

TEST(XmlCorpus, FuzzInputsReplay) {
  for (const char* folder : {"corpus", "regressions"}) {
    const std::filesystem::path path = RepositoryRoot() / "fuzz" / folder / "xml";
    ASSERT_TRUE(std::filesystem::is_directory(path)) << path;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(testing::CheckRoundTrip(ReadFile(entry.path())), "") << entry.path();
    }
  }
}

}  // namespace
}  // namespace sfx::xml
