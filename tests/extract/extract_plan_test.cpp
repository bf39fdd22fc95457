// The extraction's plan, which keeps paths as hashes, beside a plain model of its rules that
// keeps every folded path as text.
#include "extract/extract_plan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "extract/entry_names.h"
#include "support/package_builder.h"
#include "zip/zip_test_support.h"

namespace sfx::extract {
namespace {

using zip::ZipReader;
using zip::testing::BuildArchive;
using zip::testing::HandEntry;
using zip::testing::StoredEntry;

// The rules in their plainest form: a second entry of a path, a file where a folder is needed
// and a folder where a file is are refused; paths compare folded.
std::vector<StatusCode> ModelVerdicts(const std::vector<HandEntry>& entries) {
  std::unordered_set<WideString> files;
  std::unordered_set<WideString> folders;
  std::vector<StatusCode> verdicts;
  for (const HandEntry& entry : entries) {
    std::vector<WideString> parts;
    StatusCode verdict = SplitEntryName(Utf8ToWide(entry.name), &parts);
    const bool directory = entry.name.back() == '/';
    if (verdict == StatusCode::kOk) {
      std::vector<WideString> prefixes;
      for (const WideString& part : parts) {
        prefixes.push_back((prefixes.empty() ? WideString() : prefixes.back() + u'/') +
                           FoldNameCase(part));
      }
      const size_t own_folders = directory ? prefixes.size() : prefixes.size() - 1;
      bool clash = !directory && (files.count(prefixes.back()) || folders.count(prefixes.back()));
      for (size_t p = 0; p < own_folders; ++p) clash = clash || files.count(prefixes[p]);
      if (clash) {
        verdict = StatusCode::kDuplicateName;
      } else {
        for (size_t p = 0; p < own_folders; ++p) folders.insert(prefixes[p]);
        if (!directory) files.insert(prefixes.back());
      }
    }
    verdicts.push_back(verdict);
  }
  return verdicts;
}

TEST(ExtractPlanTest, VerdictsMatchThePlainModelOnRandomArchives) {
  // Few parts, in both cases, so that paths meet often: as files, as folders, as both.
  const std::vector<std::string> parts = {"a", "A", "b", "B", "c", "\xd0\xaf", "\xd1\x8f", ".."};
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::vector<HandEntry> entries;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      std::string name;
      const int depth = 1 + static_cast<int>(random() % 4);
      for (int d = 0; d < depth; ++d) {
        if (d > 0) name += random() % 4 == 0 ? "\\" : "/";
        name += parts[random() % parts.size()];
      }
      HandEntry entry = StoredEntry(name, "x");
      if (random() % 5 == 0) {
        entry = StoredEntry(name + "/", "");
        entry.flags = 0x0800;  // UTF-8 names
      } else {
        entry.flags = 0x0800;
      }
      entries.push_back(entry);
    }
    fixtures::MemoryFile file(BuildArchive(entries));
    ZipReader archive;
    ASSERT_TRUE(archive.Open(file).ok());
    const ExtractPlan plan(archive);
    const std::vector<StatusCode> expected = ModelVerdicts(entries);
    ASSERT_EQ(plan.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(plan.refusal(i), expected[i])
          << "round " << round << ", entry " << i << " '" << entries[i].name << "'";
    }
  }
}

}  // namespace
}  // namespace sfx::extract
