#include "extract/extract_plan.h"

#include <algorithm>
#include <utility>

#include "extract/entry_names.h"
#include "extract/temporary_names.h"

namespace sfx::extract {
namespace {

// UTF-8 bytes of `text`, counted as the conversion counts them (a lone surrogate gives three).
size_t Utf8Length(const WideString& text) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      bytes += 4;
      ++i;
    } else {
      bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
  }
  return bytes;
}

// A stem this short is the whole file name: TemporaryNameStem cuts only names longer than
// kMaxTemporaryStemBytes, at a character boundary, which leaves at least this many bytes.
constexpr size_t kShortestCutStem = kMaxTemporaryStemBytes - 3;

WideString JoinParts(const std::vector<WideString>& parts, size_t count) {
  WideString path;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) path += u'/';
    path += parts[i];
  }
  return path;
}

// The folders that folded paths of this archive need: their text, once each.
class FolderSet {
 public:
  FolderSet() { set_.Reserve(1024); }
  bool Contains(WideStringView key, uint32_t hash) const {
    return set_.Find(hash, [&](uint32_t ref) { return Text(ref) == key; }).has_value();
  }
  void Insert(WideStringView key, uint32_t hash) {
    set_.Insert(hash, static_cast<uint32_t>(starts_.size()));
    starts_.push_back(text_.size());
    text_.append(key);
  }

 private:
  WideStringView Text(uint32_t ref) const {
    const size_t end = ref + 1 < starts_.size() ? starts_[ref + 1] : text_.size();
    return WideStringView(text_).substr(starts_[ref], end - starts_[ref]);
  }
  HashIndex set_;
  std::vector<size_t> starts_;
  WideString text_;
};

// Why the entry's name is refused, or kOk; `parts` receives its parts.
StatusCode RefusalOfName(const zip::ZipEntry& entry, std::vector<WideString>* parts) {
  if (entry.is_symlink) return StatusCode::kSymlinkEntry;
  const StatusCode refusal = SplitEntryName(entry.name(), parts);
  if (refusal != StatusCode::kOk) return refusal;
  // The code page may have turned control bytes into graphic characters (CP437 shows 0x01 as
  // a smiling face); the bytes as stored decide.
  if (std::any_of(entry.raw_name.begin(), entry.raw_name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
      })) {
    return StatusCode::kReservedName;
  }
  return StatusCode::kOk;
}

// An entry's path folded as FoldNameCase folds it ("a/b/c"), where each of its parts ends in
// it, and the hashes of those prefixes.
struct FoldedPath {
  WideString key;
  std::vector<size_t> ends;
  std::vector<uint32_t> hashes;

  void Assign(const std::vector<WideString>& parts, const PathHasher& hasher) {
    key.clear();
    ends.clear();
    hashes.clear();
    uint64_t state = 0;
    for (const WideString& part : parts) {
      if (!key.empty()) {
        key += u'/';
        state = hasher.Add(state, u'/');
      }
      const WideString folded = FoldNameCase(part);
      key += folded;
      state = hasher.Add(state, folded);
      ends.push_back(key.size());
      hashes.push_back(FinishHash(state));
    }
  }
  // The first `depth` + 1 parts.
  WideStringView Prefix(size_t depth) const { return WideStringView(key).substr(0, ends[depth]); }
  // How many of the first `count` folders this path shares with `other`, whose first
  // `other_count` parts are folders.
  size_t SharedFolders(const FoldedPath& other, size_t count, size_t other_count) const {
    size_t shared = 0;
    while (shared < count && shared < other_count && ends[shared] == other.ends[shared] &&
           Prefix(shared) == other.Prefix(shared)) {
      ++shared;
    }
    return shared;
  }
};

}  // namespace

ExtractPlan::ExtractPlan(const zip::ZipReader& archive)
    : archive_(archive), refusals_(archive.size(), StatusCode::kOk) {
  files_.Reserve(archive.size());
  FolderSet folders;
  std::vector<WideString> parts;
  // The current entry's path, and that of the last accepted entry, whose folders were checked
  // and added: most entries share their folders with the one before.
  FoldedPath path;
  FoldedPath last;
  size_t last_folders = 0;
  for (size_t i = 0; i < archive.size(); ++i) {
    const zip::ZipEntry entry = archive.entry(i);
    refusals_[i] = RefusalOfName(entry, &parts);
    if (refusals_[i] != StatusCode::kOk) continue;
    path.Assign(parts, hasher_);
    const size_t own_folders = entry.is_directory ? parts.size() : parts.size() - 1;
    // Folders this entry shares with the last accepted one were checked then.
    const size_t shared = path.SharedFolders(last, own_folders, last_folders);
    const size_t depth = parts.size() - 1;
    bool clash = !entry.is_directory && (HasFile(path.Prefix(depth), path.hashes[depth]) ||
                                         folders.Contains(path.key, path.hashes[depth]));
    for (size_t p = shared; p < own_folders && !clash; ++p) {
      clash = HasFile(path.Prefix(p), path.hashes[p]);
    }
    if (clash) {
      refusals_[i] = StatusCode::kDuplicateName;
      continue;
    }
    for (size_t p = shared; p < own_folders; ++p) {
      if (!folders.Contains(path.Prefix(p), path.hashes[p])) {
        folders.Insert(path.Prefix(p), path.hashes[p]);
      }
    }
    if (!entry.is_directory) files_.Insert(path.hashes[depth], static_cast<uint32_t>(i));
    std::swap(last, path);
    last_folders = own_folders;
  }
}

bool ExtractPlan::HasFile(WideStringView path, uint32_t hash) const {
  std::vector<WideString> other_parts;
  return files_.Find(hash, [&](uint32_t other) { return FileKey(other, &other_parts) == path; })
      .has_value();
}

WideString ExtractPlan::FileKey(uint32_t index, std::vector<WideString>* parts) const {
  (void)SplitEntryName(archive_.entry(index).name(), parts);
  return FoldNameCase(JoinParts(*parts, parts->size()));
}

uint32_t ExtractPlan::FileHash(const WideString& key) const {
  return FinishHash(hasher_.Add(0, key));
}

bool ExtractPlan::IsTemporaryStemOf(const std::vector<WideString>& parts, size_t depth,
                                    const WideString& stem) const {
  WideString joined = JoinParts(parts, depth);
  joined += u'/';
  joined += stem;
  if (Utf8Length(stem) < kShortestCutStem) {
    // The stem is a whole file name: the entry of that path, if the plan extracts one, decides.
    const WideString key = FoldNameCase(depth > 0 ? joined : stem);
    std::vector<WideString> entry_parts;
    return files_
        .Find(FileHash(key),
              [&](uint32_t index) {
                // The same parts as the folder's and the stem, letter case included.
                return FileKey(index, &entry_parts) == key && entry_parts.size() == depth + 1 &&
                       std::equal(parts.begin(), parts.begin() + static_cast<ptrdiff_t>(depth),
                                  entry_parts.begin()) &&
                       entry_parts.back() == stem;
              })
        .has_value();
  }
  if (!cut_stems_) {
    cut_stems_ = std::make_unique<TextSet>();
    std::vector<WideString> entry_parts;
    for (size_t i = 0; i < refusals_.size(); ++i) {
      if (refusals_[i] != StatusCode::kOk) continue;
      const zip::ZipEntry entry = archive_.entry(i);
      if (entry.is_directory) continue;
      (void)SplitEntryName(entry.name(), &entry_parts);
      if (Utf8Length(entry_parts.back()) < kShortestCutStem) continue;
      WideString cut = JoinParts(entry_parts, entry_parts.size() - 1);
      cut += u'/';
      cut += TemporaryNameStem(entry_parts.back());
      cut_stems_->Insert(cut);
    }
  }
  return cut_stems_->Contains(joined);
}

void ExtractPlan::DropPaths() {
  files_.Clear();
  cut_stems_.reset();
}

}  // namespace sfx::extract
