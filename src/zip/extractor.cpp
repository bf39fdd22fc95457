#include "zip/extractor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/extract_files.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "zip/entry_names.h"
#include "zip/extract_plan.h"
#include "zip/temporary_names.h"
#include "zip/zip_entry_reader.h"

namespace sfx::zip {

namespace {

using platform::FileTime;

// Each worker reads and writes an entry's data in pieces of this size.
constexpr size_t kChunkSize = 256 * 1024;
// Workers: one per core, at most this many (disks gain nothing from more).
constexpr unsigned kMaxWorkers = 4;
// Memory that the workers' readers hold at most, together, for entries inflated in one call
// (ZipEntryReader's whole-inflate limit): each worker takes an equal share, so the peak does not
// grow with the number of cores. Two workers inflate entries of up to about 10 MiB whole.
constexpr size_t kWholeInflateBudget = 24 * 1024 * 1024;
// Entries handed out but not settled at most: enough that the workers go on with small entries
// while a large one ahead of them is still being written; each holds an open file at most.
constexpr size_t kMaxInFlight = 64;
// How long the calling thread waits for an entry before it looks at progress and termination.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
// Finished files wait under their temporary names until this many files or bytes are ready;
// then one flush puts their data on the disk and they are renamed (BatchPublisher). One flush
// per file would cost a disk round trip each.
constexpr size_t kPublishBatchFiles = 4096;
constexpr uint64_t kPublishBatchBytes = uint64_t{64} << 20;
// Finished files waiting at most while a batch is being published; past it the extraction
// waits for the batch (on Windows each holds an open handle).
constexpr size_t kMaxWaitingFiles = 2 * kPublishBatchFiles;
// How often a folder locked by another extraction is tried again.
constexpr auto kLockRetryInterval = std::chrono::milliseconds(100);
// Tries at a temporary name that is not taken yet.
constexpr int kTemporaryNameTries = 4;

// The times that entries' files get: the extra field's, else the DOS fields read as local time.
// mktime looks at the time-zone file at every call (a system call per entry), and the entries of
// an archive mostly share a few DOS times, so the last conversion is kept. One thread only.
class EntryTimes {
 public:
  FileTime Of(const ZipEntry& entry) {
    if (entry.modified) return FileTime{entry.modified->seconds, entry.modified->nanoseconds};
    const uint32_t dos = uint32_t{entry.dos_date} << 16 | entry.dos_time;
    if (last_dos_ != dos || !last_) {
      last_dos_ = dos;
      last_ = FromLocalTime(entry.dos_modified());
    }
    return *last_;
  }

 private:
  static FileTime FromLocalTime(const DosDateTime& civil) {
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

  uint32_t last_dos_ = 0;
  std::optional<FileTime> last_;
};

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

// One file entry handed to a worker: where it goes, and what became of it.
struct EntryJob {
  size_t index = 0;
  WideString path;
  size_t name_start = 0;  // where the file's own name begins in `path`
  bool replace = false;
  FileTime time;

  // Set by the worker; read by the calling thread once `finished` (under the pool's lock).
  std::atomic<uint64_t> done{0};           // bytes written so far
  std::unique_ptr<platform::OutputFile> file;  // all data written (Finish), not published
  Status read_status;                   // the reader's failure (kCrcMismatch leaves `file`)
  Status write_status;                  // the file could not be created or written
  bool cancelled = false;                  // stopped before its end
  bool finished = false;
};

// Threads that extract whole entries: each reads, inflates and checks an entry's data and
// writes it to a file under a temporary name, several entries at once. The calling thread
// decides everything else and settles the entries in archive order; BatchPublisher renames
// the settled files, so a file only becomes final once every entry before it is settled.
class EntryWorkers {
 public:
  EntryWorkers(const ZipReader& archive, const std::string& password, unsigned count)
      : archive_(archive), password_(password), whole_inflate_limit_(kWholeInflateBudget / count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~EntryWorkers() {
    Stop();
    {
      std::lock_guard<platform::Mutex> lock(mutex_);
      closing_ = true;
    }
    work_added_.NotifyAll();
    for (platform::Thread& thread : threads_) thread.Join();
  }
  EntryWorkers(const EntryWorkers&) = delete;
  EntryWorkers& operator=(const EntryWorkers&) = delete;

  void Submit(EntryJob* job) {
    {
      std::lock_guard<platform::Mutex> lock(mutex_);
      job->finished = false;
      queue_.push_back(job);
    }
    work_added_.NotifyOne();
  }

  // Waits at most `timeout` for the job; true when it has finished. Only the job waited for
  // wakes the caller: every wake-up is a trip through the system's scheduler.
  bool WaitFor(EntryJob* job, std::chrono::milliseconds timeout) {
    std::unique_lock<platform::Mutex> lock(mutex_);
    awaited_ = job;
    const bool finished = job_finished_.WaitFor(lock, timeout, [job] { return job->finished; });
    awaited_ = nullptr;
    return finished;
  }
  void Wait(EntryJob* job) {
    while (!WaitFor(job, std::chrono::hours(1))) {
    }
  }

  // Every job not finished yet stops at its next piece, its file removed.
  void Stop() { stop_ = true; }

 private:
  void Run() {
    const std::unique_ptr<char[]> buffer(new char[kChunkSize]);
    ZipEntryReader reader(whole_inflate_limit_);
    TemporaryNameRandom random(platform::RandomBits());
    for (;;) {
      EntryJob* job = nullptr;
      {
        std::unique_lock<platform::Mutex> lock(mutex_);
        work_added_.Wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      Extract(*job, reader, buffer.get(), random);
      bool awaited = false;
      {
        std::lock_guard<platform::Mutex> lock(mutex_);
        job->finished = true;
        awaited = awaited_ == job;
      }
      if (awaited) job_finished_.NotifyOne();
    }
  }

  // The entry's file under a temporary name in its folder (another name when one is taken).
  Result<std::unique_ptr<platform::OutputFile>> CreateTemporaryFile(const EntryJob& job,
                                                                    TemporaryNameRandom& random) {
    const WideString folder = job.path.substr(0, job.name_start);
    const WideString name = job.path.substr(job.name_start);
    for (int attempt = 1;; ++attempt) {
      const WideString temp = folder + TemporaryFileName(name, process_id_, random.Next());
      auto created = platform::CreateExtractedFile(job.path, temp, job.replace);
      if (created || attempt == kTemporaryNameTries ||
          platform::GetPathKind(temp) == platform::PathKind::kMissing) {
        return created;
      }
    }
  }

  void Extract(EntryJob& job, ZipEntryReader& reader, char* buffer, TemporaryNameRandom& random) {
    if (stop_) {
      job.cancelled = true;
      return;
    }
    if (Status opened = reader.Open(archive_, job.index, password_); !opened) {
      job.read_status = opened;
      return;
    }
    auto created = CreateTemporaryFile(job, random);
    if (!created) {
      job.write_status = ZipFailure(ZipError::kCreateFileFailed, created.message());
      return;
    }
    std::unique_ptr<platform::OutputFile> file = std::move(created.value());
    for (;;) {
      if (stop_) {
        job.cancelled = true;
        return;  // the file goes with `file`
      }
      size_t produced = 0;
      const Status read = reader.Read(buffer, kChunkSize, &produced);
      if (!read.ok() || produced == 0) {
        job.read_status = read;
        // Data with a wrong checksum is complete: the caller may still keep it.
        if (!read.ok() && read.code() != ZipError::kCrcMismatch) return;
        if (Status finished = file->Finish(&job.time); !finished) {
          job.write_status = ZipFailure(ZipError::kWriteFailed, finished.message());
          return;
        }
        job.file = std::move(file);
        return;
      }
      if (Status written = file->Write(buffer, produced); !written) {
        job.write_status = ZipFailure(ZipError::kWriteFailed, written.message());
        return;
      }
      job.done += produced;
    }
  }

  const ZipReader& archive_;
  const std::string password_;
  const size_t whole_inflate_limit_;
  const uint32_t process_id_ = platform::CurrentProcessId();
  std::atomic<bool> stop_{false};
  platform::Mutex mutex_;
  platform::ConditionVariable work_added_;
  platform::ConditionVariable job_finished_;
  std::deque<EntryJob*> queue_;
  EntryJob* awaited_ = nullptr;  // the job the calling thread waits for
  bool closing_ = false;
  std::vector<platform::Thread> threads_;
};

// Gives finished files their final names on a thread of its own, one batch at a time: first
// one flush that puts the batch's data on the disk (a power cut must not leave a final name
// over data that never reached it), then the renames in archive order. The extraction goes on
// meanwhile: flushing and renaming are trips through the system that would otherwise hold up
// the calling thread, which alone uses this object.
class BatchPublisher {
 public:
  explicit BatchPublisher(WideString folder) : folder_(std::move(folder)) {}
  ~BatchPublisher() {
    Stop();
    if (thread_.Joinable()) thread_.Join();
  }
  BatchPublisher(const BatchPublisher&) = delete;
  BatchPublisher& operator=(const BatchPublisher&) = delete;

  bool idle() const { return !thread_.Joinable(); }
  // Waits at most `timeout` for the batch in hand; true when it is done (Collect will not wait).
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<platform::Mutex> lock(mutex_);
    // A condition variable's wait of no time still makes a system call; a look makes none.
    if (done_ || timeout.count() <= 0) return done_;
    return batch_done_.WaitFor(lock, timeout, [this] { return done_; });
  }

  // Only when idle. Each job's file must be finished (OutputFile::Finish).
  void Start(std::vector<std::unique_ptr<EntryJob>> batch) {
    batch_ = std::move(batch);
    done_ = false;  // no thread runs: no lock needed
    thread_ = platform::Thread([this] { Run(); });
  }
  // Waits for the batch in hand and gives it back: a job's `write_status` tells why its file
  // did not get its name; `cancelled`, that Stop came first (its file goes with the job).
  std::vector<std::unique_ptr<EntryJob>> Collect() {
    thread_.Join();
    return std::move(batch_);
  }
  // No file gets its name from now on (a rename under way ends first).
  void Stop() { stop_ = true; }

 private:
  void Run() {
    const Status flushed = platform::FlushVolume(folder_);
    for (const auto& job : batch_) {
      if (stop_) {
        job->cancelled = true;
        continue;
      }
      const Status published = flushed ? job->file->Publish() : flushed;
      if (!published) {
        job->write_status = ZipFailure(ZipError::kWriteFailed, published.message());
        job->file.reset();
      }
    }
    {
      std::lock_guard<platform::Mutex> lock(mutex_);
      done_ = true;
    }
    batch_done_.NotifyOne();
  }

  const WideString folder_;
  std::vector<std::unique_ptr<EntryJob>> batch_;
  std::atomic<bool> stop_{false};
  platform::Mutex mutex_;
  platform::ConditionVariable batch_done_;
  bool done_ = false;
  platform::Thread thread_;
};

unsigned WorkerCount() {
  const unsigned cores = platform::ProcessorCount();
  return cores == 0 ? 2 : std::min(cores, kMaxWorkers);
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

// Removes from `folder` what an extraction of the same entries left when it did not end
// (killed, or the power cut): files named exactly as TemporaryFileName names the files that
// `plan` extracts into it (`parts`, relative to the destination). Files that merely look alike
// stay, and so do links, folders and the files of an extraction that still runs. Best effort:
// what cannot be listed or removed stays.
void RemoveLeftovers(const WideString& folder, const std::vector<WideString>& parts,
                     const ExtractPlan& plan) {
  auto listing = platform::ListFolder(folder);
  if (!listing) return;
  const uint32_t own_id = platform::CurrentProcessId();
  for (const platform::FolderEntry& item : *listing) {
    if (item.kind != platform::EntryKind::kFile) continue;
    const std::optional<TemporaryNameParts> temporary = ParseTemporaryName(item.name);
    if (!temporary) continue;
    // This process writes nothing into a folder before it is cleaned, so a file with its own
    // id is from an ended process whose id came back (Wine gives ids out again at once).
    if (temporary->process_id != own_id && platform::ProcessIsRunning(temporary->process_id)) {
      continue;
    }
    if (!plan.IsTemporaryStemOf(parts, temporary->stem)) continue;
    (void)platform::RemoveFile(JoinPath(folder, {item.name}, 1));
  }
}

// Takes the lock of `folder` (platform::TryLockFolder), waiting while another extraction holds
// it: the events hear once that the folder is in use, and CheckTermination is asked between
// tries. False when the caller asked to stop meanwhile. When the folder cannot be locked at all
// (a file system without locks), the extraction goes on without the lock.
bool LockFolder(const WideString& folder, ExtractEvents& events,
                std::unique_ptr<platform::FolderLock>* lock) {
  bool told = false;
  for (;;) {
    auto taken = platform::TryLockFolder(folder);
    if (!taken) return true;
    if (*taken) {
      *lock = std::move(*taken);
      return true;
    }
    if (!told) {
      events.FolderInUse(folder);
      told = true;
    }
    if (events.CheckTermination()) return false;
    platform::SleepFor(kLockRetryInterval);
  }
}

// Whether `folder` holds nothing but the lock file: then no extraction wrote into it before
// this one, which holds the lock.
bool HoldsOnlyTheLock(const WideString& folder) {
  auto listing = platform::ListFolder(folder);
  if (!listing) return false;
  for (const platform::FolderEntry& item : *listing) {
    if (item.name != platform::kFolderLockName) return false;
  }
  return true;
}

}  // namespace

Status Extractor::Extract(const ZipReader& archive, const ExtractOptions& options,
                             ExtractEvents& events) {
  last_error_ = Status();
  ExtractPlan plan(archive);

  bool refused_any = false;
  for (size_t i = 0; i < plan.size(); ++i) {
    const ZipError code = plan.refusal(i);
    if (code == ZipError::kOk) continue;
    refused_any = true;
    const WideString name = archive.entry(i).name();
    last_error_ = ZipFailure(code, "'" + WideToUtf8(name) + "'");
    const TSkipReason reason =
        code == ZipError::kSymlinkEntry ? TSkipReason::stSymlink : TSkipReason::stUnsafeName;
    events.SkippedEntry(name, reason, static_cast<int32_t>(code));
  }
  if (refused_any && events.CheckTermination()) return ZipFailure(ZipError::kCancelled, {});

  const WideString& destination = options.destination;
  uint64_t total_size = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan.refusal(i) != ZipError::kOk) continue;
    const ZipEntry entry = archive.entry(i);
    if (!entry.is_directory) total_size += entry.size;
  }
  if (auto available = platform::AvailableSpace(ExistingFolderOf(destination));
      available && *available < total_size) {
    last_error_ = ZipFailure(ZipError::kNotEnoughSpace,
                             WideToUtf8(destination) + ": the files need " +
                                 std::to_string(total_size) + " bytes, the disk has " +
                                 std::to_string(*available) + " bytes free");
    return last_error_;
  }

  const bool made_destination =
      platform::GetPathKind(destination) != platform::PathKind::kFolder;
  if (Status made = MakeFolders(destination); !made) {
    last_error_ = ZipFailure(ZipError::kCreateFolderFailed, made.message());
    return last_error_;
  }
  // Another extraction into the same folder goes first; this one waits for it to end.
  std::unique_ptr<platform::FolderLock> lock;
  if (!LockFolder(destination, events, &lock)) {
    return ZipFailure(ZipError::kCancelled, {});
  }
  // A folder this extraction made, that still holds nothing but the lock now that this one
  // holds it, holds nothing but what this extraction writes: nobody else wrote there, and
  // nobody else will while the lock is held. (Another extraction may have made the folder a
  // moment before this one, or got the lock first and written its files meanwhile.)
  const bool fresh_destination = made_destination && HoldsOnlyTheLock(destination);
  // A folder that existed may hold what an extraction of these entries left when it was
  // killed; each is cleaned when first reached, before any file is written into it.
  if (fresh_destination) plan.DropPaths();
  auto clean_folder = [&](const WideString& folder, const std::vector<WideString>& parts,
                          size_t depth) {
    if (fresh_destination) return;
    const std::vector<WideString> relative(parts.begin(), parts.begin() + depth);
    RemoveLeftovers(folder, relative, plan);
  };
  clean_folder(destination, {}, 0);
  const unsigned worker_count = WorkerCount();
  // Entries handed out and not settled yet, oldest first, and settled entries whose files wait
  // for their final names, in archive order (freed unpublished, they take their temporary
  // files with them). Declared before the workers, so that the workers are stopped and gone
  // before the entries they may hold are freed.
  std::deque<std::unique_ptr<EntryJob>> in_flight;
  std::vector<std::unique_ptr<EntryJob>> pending;
  uint64_t pending_bytes = 0;
  EntryWorkers workers(archive, options.password, worker_count);
  BatchPublisher publisher(destination);
  const size_t max_in_flight = kMaxInFlight;
  std::unordered_set<WideString> made_folders;   // made or found, so far
  std::unordered_set<WideString> fresh_folders;  // made by this extraction
  if (fresh_destination) fresh_folders.insert(destination);
  std::vector<std::pair<WideString, FileTime>> folder_times;
  EntryTimes entry_times;

  ExtractProgress progress;
  progress.total_entries = archive.size();
  progress.total_size = total_size;
  uint64_t settled_bytes = 0;  // of the entries no longer in flight
  uint64_t reported_bytes = 0;
  const EntryJob* latest = nullptr;  // the last entry handed out, for the entry's own count
  auto report_bytes = [&](bool always) {
    uint64_t done = settled_bytes;
    for (const auto& job : in_flight) done += job->done;
    if (done == reported_bytes || (!always && done - reported_bytes < options.progress_step)) {
      return;
    }
    reported_bytes = done;
    progress.kind = ExtractProgress::Kind::kBytes;
    progress.total_done = done;
    progress.entry_done = latest != nullptr ? latest->done.load() : 0;
    events.Progress(progress);
  };
  auto skip = [&](const WideString& path, TSkipReason reason, const Status& status) {
    last_error_ = status;
    events.SkippedEntry(path, reason, static_cast<int32_t>(status.code()));
  };

  // Hands the pending files to the publisher when it is idle and they are a batch (or `all`).
  auto hand_over = [&](bool all) {
    if (!publisher.idle() || pending.empty()) return;
    if (!all && pending.size() < kPublishBatchFiles && pending_bytes < kPublishBatchBytes) return;
    publisher.Start(std::move(pending));
    pending.clear();
    pending_bytes = 0;
  };
  // Takes back the publisher's batch once it is done (`wait`: waits for it, asking about
  // termination meanwhile) and reports the files that did not get their names, in archive
  // order. False when the caller asked to stop.
  auto collect_published = [&](bool wait) -> bool {
    if (publisher.idle()) return true;
    while (!publisher.WaitFor(wait ? kWaitSlice : std::chrono::milliseconds(0))) {
      if (!wait) return true;
      if (events.CheckTermination()) return false;
    }
    // Every file that got its name is reported, also after a stop: it is there.
    bool stop = false;
    for (const auto& job : publisher.Collect()) {
      if (job->cancelled) continue;
      if (job->write_status.ok()) {
        events.FileWritten(job->path, job->done, job->replace);
      } else if (!stop) {
        skip(job->path, TSkipReason::stWriteError, job->write_status);
        stop = events.CheckTermination();
      }
    }
    return !stop;
  };
  // Retires the oldest entry in flight; an accepted one waits for its final name.
  auto finish_job = [&](EntryJob& job, bool accepted) {
    settled_bytes += job.done;
    if (latest == &job) latest = nullptr;
    if (accepted) {
      pending_bytes += job.done;
      pending.push_back(std::move(in_flight.front()));
    }
    in_flight.pop_front();
  };
  // Waits for the oldest entry in flight and settles it: queues its file to be published, asks
  // about a wrong checksum, or reports why it failed. False when the caller asked to stop
  // meanwhile; the entry's file is then left to be removed.
  // Waits for `job` to finish, reporting progress meanwhile. False when the caller asked to stop.
  auto wait_for = [&](EntryJob& job) -> bool {
    while (!workers.WaitFor(&job, kWaitSlice)) {
      report_bytes(false);
      if (events.CheckTermination()) return false;
    }
    return true;
  };
  auto settle_oldest = [&]() -> bool {
    EntryJob& job = *in_flight.front();
    if (!wait_for(job)) return false;
    report_bytes(job.done == archive.entry(job.index).size);
    // Nothing becomes final once the caller wants to stop.
    if (events.CheckTermination()) return false;
    bool accepted = false;
    if (!job.write_status.ok()) {
      skip(job.path, TSkipReason::stWriteError, job.write_status);
    } else if (job.read_status.ok() ||
               (job.read_status.code() == ZipError::kCrcMismatch && events.ChecksumError(job.path))) {
      accepted = true;
    } else {
      job.file.reset();
      skip(job.path, ReasonForReadError(job.read_status.code()), job.read_status);
    }
    finish_job(job, accepted);
    if (!collect_published(pending.size() >= kMaxWaitingFiles)) return false;
    hand_over(false);
    return true;
  };
  // Creates the folders of the first `count` parts that were not made yet.
  auto make_folders = [&](const std::vector<WideString>& parts, size_t count) -> bool {
    for (size_t depth = 1; depth <= count; ++depth) {
      WideString folder = JoinPath(destination, parts, depth);
      if (made_folders.count(folder) != 0) continue;
      if (platform::GetPathKind(folder) != platform::PathKind::kFolder) {
        if (Status made = platform::MakeFolder(folder); !made) {
          skip(folder, TSkipReason::stWriteError,
               ZipFailure(ZipError::kCreateFolderFailed, made.message()));
          return false;
        }
        fresh_folders.insert(folder);
      } else {
        clean_folder(folder, parts, depth);
      }
      made_folders.insert(std::move(folder));
    }
    return true;
  };

  bool aborted = false;
  std::vector<WideString> parts;
  for (size_t i = 0; i < plan.size() && !aborted; ++i) {
    report_bytes(false);
    if (events.CheckTermination()) {
      aborted = true;
      break;
    }
    const ZipEntry entry = archive.entry(i);
    progress.kind = ExtractProgress::Kind::kEntryStart;
    progress.ordinal = i + 1;
    progress.name = entry.name();
    progress.entry_done = 0;
    progress.entry_size = entry.is_directory ? 0 : entry.size;
    events.Progress(progress);

    if (plan.refusal(i) != ZipError::kOk) continue;  // reported before the first entry
    (void)SplitEntryName(progress.name, &parts);  // accepted by the plan
    WideString path = JoinPath(destination, parts, parts.size());
    if (entry.is_directory) {
      if (make_folders(parts, parts.size())) {
        folder_times.emplace_back(std::move(path), entry_times.Of(entry));
      }
      continue;
    }
    if (!make_folders(parts, parts.size() - 1)) continue;

    // A folder this extraction made holds nothing but what it extracts, and no two entries
    // share a path: there is nothing to look for (a look costs about as much as creating).
    bool replace = false;
    const WideString parent = JoinPath(destination, parts, parts.size() - 1);
    const platform::PathKind existing = fresh_folders.count(parent) != 0
                                            ? platform::PathKind::kMissing
                                            : platform::GetPathKind(path);
    if (existing == platform::PathKind::kFile) {
      if (!events.ExtractOverwrite(path)) {
        events.SkippedEntry(path, TSkipReason::stFileExists, 0);
        continue;
      }
      replace = true;
    } else if (existing != platform::PathKind::kMissing) {
      skip(path, TSkipReason::stWriteError,
           ZipFailure(ZipError::kCreateFileFailed, WideToUtf8(path) + ": a folder or link has that name"));
      continue;
    }

    if (in_flight.size() >= max_in_flight) {
      // Waiting for the oldest entry each time would wake this thread once per entry: it waits
      // for the one half-way along instead, by when those ahead of it are mostly done, and
      // settles them in one go.
      aborted = !wait_for(*in_flight[max_in_flight / 2]);
      while (in_flight.size() > max_in_flight / 2 && !aborted) aborted = !settle_oldest();
    }
    if (aborted) break;
    auto job = std::make_unique<EntryJob>();
    job->index = i;
    job->path = std::move(path);
    job->name_start = job->path.size() - parts.back().size();
    job->replace = replace;
    job->time = entry_times.Of(entry);
    latest = job.get();
    workers.Submit(job.get());
    in_flight.push_back(std::move(job));
  }
  while (!in_flight.empty() && !aborted) aborted = !settle_oldest();
  if (aborted) {
    // Files of unsettled entries are removed (a replaced file keeps its old contents).
    workers.Stop();
    for (const auto& job : in_flight) workers.Wait(job.get());
    in_flight.clear();
    latest = nullptr;
  }
  report_bytes(true);
  // A stop asked for while the last entry was settled still counts.
  if (!aborted && events.CheckTermination()) aborted = true;
  // Every entry settled before the end or the stop gets its final name: a stop keeps the files
  // extracted so far, whole, as the user saw them go by.
  for (;;) {
    if (!publisher.idle()) {
      while (!publisher.WaitFor(kWaitSlice)) {
      }
      for (const auto& job : publisher.Collect()) {
        if (job->cancelled) continue;
        if (job->write_status.ok()) {
          events.FileWritten(job->path, job->done, job->replace);
        } else {
          skip(job->path, TSkipReason::stWriteError, job->write_status);
        }
      }
    }
    if (pending.empty()) break;
    hand_over(true);
  }
  pending.clear();
  // Folder times last: creating the files inside changed them. Deepest first does not matter,
  // since setting a folder's time does not touch its parent's.
  for (const auto& [folder, time] : folder_times) {
    (void)platform::SetModifiedTime(folder, time);
  }
  if (aborted) return ZipFailure(ZipError::kCancelled, {});
  return Status();
}

}  // namespace sfx::zip
