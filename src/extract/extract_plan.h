// Which entries an extraction takes, worked out before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/text.h"
#include "extract/path_set.h"
#include "zip/zip_error.h"
#include "zip/zip_reader.h"

namespace sfx::extract {

// Every entry's verdict, in memory that stays small beside the archive's directory for
// millions of entries: a code per entry, and the paths of files and folders as hashes in
// PathSets (a file's path is rebuilt from its entry when two hashes agree; folders, far fewer,
// keep their text).
//
// An entry is refused for its name (SplitEntryName, or control bytes in the name as stored,
// which a code page may have turned into graphic characters), as a symbolic link, or as
// kDuplicateName: a second entry of a path, or a file where another entry needs a folder (in
// both orders). Paths are compared as FoldNameCase folds them, as Windows would.
//
// The archive must stay open while the plan is used.
class ExtractPlan {
 public:
  explicit ExtractPlan(const zip::ZipReader& archive);
  ExtractPlan(const ExtractPlan&) = delete;
  ExtractPlan& operator=(const ExtractPlan&) = delete;

  size_t size() const { return refusals_.size(); }
  // kOk when entry `index` is extracted, else why not.
  StatusCode refusal(size_t index) const { return refusals_[index]; }

  // True when `stem` is what TemporaryNameStem makes of the name of a file entry that the plan
  // extracts into the folder of the relative path made of the first `depth` of `parts` (parts
  // as SplitEntryName gives them, compared exactly): a temporary file with that stem may be a
  // leftover of an earlier extraction of these entries.
  bool IsTemporaryStemOf(const std::vector<WideString>& parts, size_t depth,
                         const WideString& stem) const;

  // Frees what only IsTemporaryStemOf needs, once no folder will be cleaned.
  void DropPaths();

 private:
  // The folded path of a file entry, rebuilt from the archive ("a/b/c"), with the entry's
  // parts as SplitEntryName gives them.
  WideString FileKey(uint32_t index, std::vector<WideString>* parts) const;
  uint32_t FileHash(const WideString& key) const;
  // Whether a file entry accepted so far has the folded path `path`, whose hash is `hash`.
  bool HasFile(WideStringView path, uint32_t hash) const;

  const zip::ZipReader& archive_;
  PathHasher hasher_;
  std::vector<StatusCode> refusals_;
  HashIndex files_;  // references: entry indexes
  // Stems cut short from long names, "folder/stem" with the folder as the entry names it;
  // made at the first stem that may have been cut.
  mutable std::unique_ptr<TextSet> cut_stems_;
};

}  // namespace sfx::extract
