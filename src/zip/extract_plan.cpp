#include "zip/extract_plan.h"

#include <algorithm>

#include "zip/entry_names.h"
#include "zip/temporary_names.h"

namespace sfx::zip {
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
  PathSet set_;
  std::vector<size_t> starts_;
  WideString text_;
};

}  // namespace

ExtractPlan::ExtractPlan(const ZipReader& archive)
    : archive_(archive), refusals_(archive.size(), ZipError::kOk) {
  files_.Reserve(archive.size());
  FolderSet folders;
  std::vector<WideString> parts;
  // The folded path of the current entry, and where each of its parts ends in it, with the
  // hashes of those prefixes; the same of the last accepted entry, whose folders were checked
  // and added: most entries share their folders with the one before.
  WideString key;
  std::vector<size_t> ends;
  std::vector<uint32_t> hashes;
  WideString last_key;
  std::vector<size_t> last_ends;
  size_t last_folders = 0;
  for (size_t i = 0; i < archive.size(); ++i) {
    const ZipEntry entry = archive.entry(i);
    ZipError& refusal = refusals_[i];
    if (entry.is_symlink) {
      refusal = ZipError::kSymlinkEntry;
      continue;
    }
    refusal = SplitEntryName(entry.name(), &parts);
    if (refusal != ZipError::kOk) continue;
    // The code page may have turned control bytes into graphic characters (CP437 shows 0x01 as
    // a smiling face); the bytes as stored decide.
    if (std::any_of(entry.raw_name.begin(), entry.raw_name.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return byte < 0x20 || byte == 0x7F;
        })) {
      refusal = ZipError::kReservedName;
      continue;
    }

    key.clear();
    ends.clear();
    hashes.clear();
    uint64_t state = 0;
    for (const WideString& part : parts) {
      if (!key.empty()) {
        key += u'/';
        state = hasher_.Add(state, u'/');
      }
      const WideString folded = FoldNameCase(part);
      key += folded;
      state = hasher_.Add(state, folded);
      ends.push_back(key.size());
      hashes.push_back(PathHasher::Finish(state));
    }
    const size_t own_folders = entry.is_directory ? parts.size() : parts.size() - 1;
    // Folders this entry shares with the last accepted one were checked then.
    size_t shared = 0;
    while (shared < own_folders && shared < last_folders && ends[shared] == last_ends[shared] &&
           WideStringView(key).substr(0, ends[shared]) ==
               WideStringView(last_key).substr(0, ends[shared])) {
      ++shared;
    }
    const auto file_named = [&](size_t depth) {
      const WideStringView path = WideStringView(key).substr(0, ends[depth]);
      std::vector<WideString> other_parts;
      return files_.Find(hashes[depth], [&](uint32_t other) {
        return FileKey(other, &other_parts) == path;
      }).has_value();
    };
    const size_t depth = parts.size() - 1;
    bool clash = !entry.is_directory &&
                 (file_named(depth) || folders.Contains(key, hashes[depth]));
    for (size_t p = shared; p < own_folders && !clash; ++p) clash = file_named(p);
    if (clash) {
      refusal = ZipError::kDuplicateName;
      continue;
    }
    for (size_t p = shared; p < own_folders; ++p) {
      const WideStringView folder = WideStringView(key).substr(0, ends[p]);
      if (!folders.Contains(folder, hashes[p])) folders.Insert(folder, hashes[p]);
    }
    if (!entry.is_directory) files_.Insert(hashes[depth], static_cast<uint32_t>(i));
    last_key.swap(key);
    last_ends.swap(ends);
    last_folders = own_folders;
  }
}

WideString ExtractPlan::FileKey(uint32_t index, std::vector<WideString>* parts) const {
  (void)SplitEntryName(archive_.entry(index).name(), parts);
  return FoldNameCase(JoinParts(*parts, parts->size()));
}

uint32_t ExtractPlan::FileHash(const WideString& key) const {
  return PathHasher::Finish(hasher_.Add(0, key));
}

bool ExtractPlan::IsTemporaryStemOf(const std::vector<WideString>& folder,
                                    const WideString& stem) const {
  if (Utf8Length(stem) < kShortestCutStem) {
    // The stem is a whole file name: the entry of that path, if the plan extracts one, decides.
    std::vector<WideString> path = folder;
    path.push_back(stem);
    const WideString key = FoldNameCase(JoinParts(path, path.size()));
    std::vector<WideString> parts;
    return files_.Find(FileHash(key), [&](uint32_t index) {
      return FileKey(index, &parts) == key && parts == path;
    }).has_value();
  }
  if (!cut_stems_) {
    cut_stems_ = std::make_unique<std::unordered_set<WideString>>();
    std::vector<WideString> parts;
    for (size_t i = 0; i < refusals_.size(); ++i) {
      if (refusals_[i] != ZipError::kOk) continue;
      const ZipEntry entry = archive_.entry(i);
      if (entry.is_directory) continue;
      (void)SplitEntryName(entry.name(), &parts);
      if (Utf8Length(parts.back()) < kShortestCutStem) continue;
      WideString joined = JoinParts(parts, parts.size() - 1);
      joined += u'/';
      joined += TemporaryNameStem(parts.back());
      cut_stems_->insert(std::move(joined));
    }
  }
  WideString joined = JoinParts(folder, folder.size());
  joined += u'/';
  joined += stem;
  return cut_stems_->count(joined) != 0;
}

void ExtractPlan::DropPaths() {
  files_.Clear();
  cut_stems_.reset();
}

}  // namespace sfx::zip
