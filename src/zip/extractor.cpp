#include "zip/extractor.h"

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/extract_files.h"
#include "platform/file.h"
#include "zip/entry_names.h"
#include "zip/zip_entry_reader.h"

namespace sfx::zip {

namespace {

using platform::FileTime;

// Data travels from the reading thread to the writing thread in chunks of this size, at most
// kChunkCount at a time: enough to keep both threads busy, small enough for any machine.
constexpr size_t kChunkSize = 256 * 1024;
constexpr size_t kChunkCount = 24;

// The time an entry's file gets: the extra field's, else the DOS fields read as local time.
FileTime EntryTime(const ZipEntry& entry) {
  if (entry.modified) return FileTime{entry.modified->seconds, entry.modified->nanoseconds};
  const DosDateTime civil = entry.dos_modified();
  std::tm local{};
  local.tm_year = civil.year - 1900;
  local.tm_mon = civil.month - 1;
  local.tm_mday = civil.day;
  local.tm_hour = civil.hour;
  local.tm_min = civil.minute;
  local.tm_sec = civil.second;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  return FileTime{seconds == static_cast<std::time_t>(-1) ? 315532800 : int64_t{seconds}, 0};
}

TSkipReason ReasonForReadError(ZipError code) {
  return code == ZipError::kCrcMismatch ? TSkipReason::stChecksum : TSkipReason::stReadError;
}

WideString JoinPath(const WideString& folder, const std::vector<WideString>& parts, size_t count) {
  WideString path = folder;
  for (size_t i = 0; i < count; ++i) {
    if (!path.empty() && !platform::IsPathSeparator(path.back())) path += platform::kPathSeparator;
    path += parts[i];
  }
  return path;
}

// The writing thread: creates folders and files in the order the reading thread asks for
// them. Failures are collected for the reading thread, which reports them as skipped entries.
class FileWriter {
 public:
  struct Failure {
    size_t entry = 0;
    WideString path;
    ZipStatus status;
  };

  FileWriter() : chunks_(new char[kChunkSize * kChunkCount]) {
    for (size_t i = 0; i < kChunkCount; ++i) free_.push_back(chunks_.get() + i * kChunkSize);
    thread_ = std::thread([this] { Run(); });
  }
  ~FileWriter() { Finish(); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // A chunk to fill; waits while all are in flight.
  char* AcquireChunk() {
    std::unique_lock<std::mutex> lock(mutex_);
    chunk_freed_.wait(lock, [this] { return !free_.empty(); });
    char* chunk = free_.back();
    free_.pop_back();
    return chunk;
  }
  void ReleaseChunk(char* chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(chunk);
  }

  void MakeFolder(size_t entry, WideString path) {
    Push(Op{Op::Kind::kFolder, entry, std::move(path), false, nullptr, 0, std::nullopt});
  }
  void BeginFile(size_t entry, WideString path, bool replace) {
    Push(Op{Op::Kind::kBegin, entry, std::move(path), replace, nullptr, 0, std::nullopt});
  }
  // Hands over a chunk from AcquireChunk with `size` bytes of the current file.
  void Write(char* chunk, size_t size) {
    Push(Op{Op::Kind::kData, 0, {}, false, chunk, size, std::nullopt});
  }
  void Commit(FileTime time) { Push(Op{Op::Kind::kCommit, 0, {}, false, nullptr, 0, time}); }
  void Discard() { Push(Op{Op::Kind::kDiscard, 0, {}, false, nullptr, 0, std::nullopt}); }

  // Failures since the last call, in the order they happened.
  std::vector<Failure> TakeFailures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(failures_, {});
  }

  // Waits until everything asked for is done, and ends the thread.
  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_added_.notify_one();
    thread_.join();
  }

 private:
  struct Op {
    enum class Kind { kFolder, kBegin, kData, kCommit, kDiscard };
    Kind kind;
    size_t entry;
    WideString path;
    bool replace;
    char* chunk;
    size_t size;
    std::optional<FileTime> time;
  };

  void Push(Op op) {
    bool was_empty;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      was_empty = pending_.empty();
      pending_.push_back(std::move(op));
    }
    if (was_empty) work_added_.notify_one();
  }

  void Run() {
    std::vector<Op> batch;
    std::vector<char*> done_chunks;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (char* chunk : done_chunks) free_.push_back(chunk);
        if (!done_chunks.empty()) chunk_freed_.notify_one();
        done_chunks.clear();
        work_added_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) break;
        batch.swap(pending_);
      }
      for (Op& op : batch) {
        Execute(op);
        if (op.chunk != nullptr) done_chunks.push_back(op.chunk);
      }
      batch.clear();
    }
    file_.reset();
  }

  void Execute(Op& op) {
    switch (op.kind) {
      case Op::Kind::kFolder: {
        Status made = platform::MakeFolder(op.path);
        if (!made) Fail(op.entry, op.path, ZipError::kCreateFolderFailed, made.message());
        return;
      }
      case Op::Kind::kBegin: {
        file_.reset();
        file_entry_ = op.entry;
        file_path_ = std::move(op.path);
        auto created = platform::CreateExtractedFile(file_path_, op.replace);
        if (created) {
          file_ = std::move(created.value());
        } else {
          Fail(file_entry_, file_path_, ZipError::kCreateFileFailed, created.error());
        }
        return;
      }
      case Op::Kind::kData:
        if (file_ == nullptr) return;
        if (Status written = file_->Write(op.chunk, op.size); !written) {
          file_.reset();
          Fail(file_entry_, file_path_, ZipError::kWriteFailed, written.message());
        }
        return;
      case Op::Kind::kCommit:
        if (file_ == nullptr) return;
        if (Status committed = file_->Commit(&*op.time); !committed) {
          Fail(file_entry_, file_path_, ZipError::kWriteFailed, committed.message());
        }
        file_.reset();
        return;
      case Op::Kind::kDiscard:
        file_.reset();
        return;
    }
  }

  void Fail(size_t entry, const WideString& path, ZipError code, const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.push_back(Failure{entry, path, ZipStatus(code, message)});
  }

  std::unique_ptr<char[]> chunks_;
  std::mutex mutex_;
  std::condition_variable work_added_;
  std::condition_variable chunk_freed_;
  std::vector<char*> free_;
  std::vector<Op> pending_;
  std::vector<Failure> failures_;
  bool stopping_ = false;
  std::thread thread_;

  // Writing thread only.
  std::unique_ptr<platform::ExtractedFile> file_;
  size_t file_entry_ = 0;
  WideString file_path_;
};

// An entry's place in the destination, or why it is refused.
struct PlannedEntry {
  std::vector<WideString> parts;
  ZipError refusal = ZipError::kOk;
};

// Checks every name before anything is written.
std::vector<PlannedEntry> PlanEntries(const ZipReader& archive) {
  std::vector<PlannedEntry> plan(archive.size());
  std::unordered_set<WideString> files;    // folded paths, '/' between parts
  std::unordered_set<WideString> folders;  // folded paths of every folder needed
  for (size_t i = 0; i < archive.size(); ++i) {
    const ZipEntry& entry = archive.entry(i);
    PlannedEntry& planned = plan[i];
    if (entry.is_symlink) {
      planned.refusal = ZipError::kSymlinkEntry;
      continue;
    }
    planned.refusal = SplitEntryName(entry.name, &planned.parts);
    if (planned.refusal != ZipError::kOk) continue;
    // The code page may have turned control bytes into graphic characters (CP437 shows 0x01 as
    // a smiling face); the bytes as stored decide.
    for (unsigned char byte : entry.raw_name) {
      if (byte < 0x20 || byte == 0x7F) planned.refusal = ZipError::kReservedName;
    }
    if (planned.refusal != ZipError::kOk) {
      planned.parts.clear();
      continue;
    }

    std::vector<WideString> prefixes;  // folded paths of the parts, shortest first
    WideString key;
    for (const WideString& part : planned.parts) {
      if (!key.empty()) key += u'/';
      key += FoldNameCase(part);
      prefixes.push_back(key);
    }
    const size_t own_folders = entry.is_directory ? prefixes.size() : prefixes.size() - 1;
    bool clash = !entry.is_directory && (files.count(key) != 0 || folders.count(key) != 0);
    for (size_t p = 0; p < own_folders && !clash; ++p) clash = files.count(prefixes[p]) != 0;
    if (clash) {
      planned.refusal = ZipError::kDuplicateName;
      planned.parts.clear();
      continue;
    }
    for (size_t p = 0; p < own_folders; ++p) folders.insert(prefixes[p]);
    if (!entry.is_directory) files.insert(key);
  }
  return plan;
}

bool IsSlash(char16_t c) { return c != u':' && platform::IsPathSeparator(c); }

// `path` without its last part, keeping the separator before it ("/a/b" gives "/a/", "C:\a"
// gives "C:\"); empty for a single relative part.
WideString ParentOf(const WideString& path) {
  size_t end = path.size();
  while (end > 0 && IsSlash(path[end - 1])) --end;
  while (end > 0 && !platform::IsPathSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

WideString WithoutTrailingSlashes(WideString path) {
  while (path.size() > 1 && IsSlash(path.back())) path.pop_back();
  return path;
}

// The nearest folder at or above `path` that exists (empty when none of its parts does).
WideString ExistingFolderOf(WideString path) {
  while (!path.empty() && platform::GetPathKind(path) != platform::PathKind::kFolder) {
    const WideString parent = ParentOf(path);
    if (parent.size() == path.size()) return WideString();
    path = parent;
  }
  return path;
}

// Creates `path` and the folders above it that are missing.
Status MakeFolders(const WideString& path) {
  std::vector<WideString> missing;
  WideString current = WithoutTrailingSlashes(path);
  while (!current.empty() && platform::GetPathKind(current) != platform::PathKind::kFolder) {
    missing.push_back(current);
    const WideString parent = WithoutTrailingSlashes(ParentOf(current));
    if (parent.size() >= current.size()) break;
    current = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (Status made = platform::MakeFolder(*it); !made) return made;
  }
  return Status::Ok();
}

}  // namespace

ZipStatus Extractor::Extract(const ZipReader& archive, const ExtractOptions& options,
                             ExtractEvents& events) {
  last_error_ = ZipStatus();
  const std::vector<PlannedEntry> plan = PlanEntries(archive);

  bool refused_any = false;
  for (size_t i = 0; i < plan.size(); ++i) {
    const ZipError code = plan[i].refusal;
    if (code == ZipError::kOk) continue;
    refused_any = true;
    last_error_ = ZipStatus(code, "'" + WideToUtf8(archive.entry(i).name) + "'");
    const TSkipReason reason =
        code == ZipError::kSymlinkEntry ? TSkipReason::stSymlink : TSkipReason::stUnsafeName;
    events.SkippedEntry(archive.entry(i).name, reason, static_cast<int32_t>(code));
  }
  if (refused_any && events.CheckTermination()) return ZipStatus(ZipError::kCancelled, {});

  const WideString& destination = options.destination;
  uint64_t total_size = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].refusal == ZipError::kOk && !archive.entry(i).is_directory) {
      total_size += archive.entry(i).size;
    }
  }
  if (auto available = platform::AvailableSpace(ExistingFolderOf(destination));
      available && *available < total_size) {
    last_error_ = ZipStatus(ZipError::kNotEnoughSpace,
                            WideToUtf8(destination) + ": the files need " +
                                std::to_string(total_size) + " bytes, the disk has " +
                                std::to_string(*available) + " bytes free");
    return last_error_;
  }

  if (Status made = MakeFolders(destination); !made) {
    last_error_ = ZipStatus(ZipError::kCreateFolderFailed, made.message());
    return last_error_;
  }
  FileWriter writer;
  ZipEntryReader reader;
  std::unordered_set<WideString> requested_folders;
  std::vector<std::pair<WideString, FileTime>> folder_times;
  size_t last_failed_entry = SIZE_MAX;
  auto report_write_failures = [&] {
    for (FileWriter::Failure& failure : writer.TakeFailures()) {
      // A folder that cannot be made fails the file inside it too: one report per entry.
      if (failure.entry == last_failed_entry) continue;
      last_failed_entry = failure.entry;
      last_error_ = failure.status;
      events.SkippedEntry(failure.path, TSkipReason::stWriteError,
                          static_cast<int32_t>(failure.status.code()));
    }
  };
  // Asks the writer for the folders of the first `count` parts that were not asked for yet.
  auto request_folders = [&](size_t entry, const std::vector<WideString>& parts, size_t count) {
    for (size_t depth = 1; depth <= count; ++depth) {
      WideString folder = JoinPath(destination, parts, depth);
      if (requested_folders.insert(folder).second) writer.MakeFolder(entry, std::move(folder));
    }
  };

  ExtractProgress progress;
  progress.total_entries = archive.size();
  progress.total_size = total_size;
  bool aborted = false;
  for (size_t i = 0; i < plan.size() && !aborted; ++i) {
    report_write_failures();
    if (events.CheckTermination()) {
      aborted = true;
      break;
    }
    const ZipEntry& entry = archive.entry(i);
    progress.kind = ExtractProgress::Kind::kEntryStart;
    progress.ordinal = i + 1;
    progress.name = entry.name;
    progress.entry_done = 0;
    progress.entry_size = entry.is_directory ? 0 : entry.size;
    events.Progress(progress);

    const PlannedEntry& planned = plan[i];
    if (planned.refusal != ZipError::kOk) continue;  // reported before the first entry
    const WideString path = JoinPath(destination, planned.parts, planned.parts.size());
    if (entry.is_directory) {
      request_folders(i, planned.parts, planned.parts.size());
      folder_times.emplace_back(path, EntryTime(entry));
      continue;
    }
    request_folders(i, planned.parts, planned.parts.size() - 1);

    bool replace = false;
    const platform::PathKind existing = platform::GetPathKind(path);
    if (existing == platform::PathKind::kFile) {
      if (!events.ExtractOverwrite(path)) {
        events.SkippedEntry(path, TSkipReason::stFileExists, 0);
        continue;
      }
      replace = true;
    } else if (existing != platform::PathKind::kMissing) {
      last_error_ = ZipStatus(ZipError::kCreateFileFailed,
                              WideToUtf8(path) + ": a folder or link has that name");
      events.SkippedEntry(path, TSkipReason::stWriteError,
                          static_cast<int32_t>(ZipError::kCreateFileFailed));
      continue;
    }

    if (ZipStatus opened = reader.Open(archive, i, options.password); !opened) {
      last_error_ = opened;
      events.SkippedEntry(path, ReasonForReadError(opened.code()),
                          static_cast<int32_t>(opened.code()));
      continue;
    }
    writer.BeginFile(i, path, replace);
    progress.kind = ExtractProgress::Kind::kBytes;
    uint64_t reported = 0;
    for (;;) {
      char* chunk = writer.AcquireChunk();
      size_t produced = 0;
      const ZipStatus read = reader.Read(chunk, kChunkSize, &produced);
      if (!read.ok() || produced == 0) {
        writer.ReleaseChunk(chunk);
        if (read.ok()) {
          writer.Commit(EntryTime(entry));
        } else if (read.code() == ZipError::kCrcMismatch && events.ChecksumError(path)) {
          writer.Commit(EntryTime(entry));
        } else {
          writer.Discard();
          last_error_ = read;
          events.SkippedEntry(path, ReasonForReadError(read.code()),
                              static_cast<int32_t>(read.code()));
        }
        break;
      }
      writer.Write(chunk, produced);
      progress.entry_done += produced;
      progress.total_done += produced;
      if (progress.entry_done - reported >= options.progress_step ||
          progress.entry_done == entry.size) {
        reported = progress.entry_done;
        events.Progress(progress);
      }
      if (events.CheckTermination()) {
        writer.Discard();
        aborted = true;
        break;
      }
    }
  }
  writer.Finish();
  report_write_failures();
  // A stop asked for while the last entry was finished still counts.
  if (!aborted && events.CheckTermination()) aborted = true;
  // Folder times last: creating the files inside changed them. Deepest first does not matter,
  // since setting a folder's time does not touch its parent's.
  for (const auto& [folder, time] : folder_times) {
    (void)platform::SetModifiedTime(folder, time);
  }
  if (aborted) return ZipStatus(ZipError::kCancelled, {});
  return ZipStatus();
}

}  // namespace sfx::zip
