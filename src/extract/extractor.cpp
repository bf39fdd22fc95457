#include "extract/extractor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "extract/entry_names.h"
#include "extract/extract_plan.h"
#include "extract/file_permissions.h"
#include "extract/temporary_names.h"
#include "extract/zone_marking.h"
#include "platform/directory.h"
#include "platform/extract_files.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "zip/zip_entry_reader.h"

namespace sfx::extract {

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
  FileTime Of(const zip::ZipEntry& entry) {
    if (entry.modified) return FileTime{entry.modified->seconds, entry.modified->nanoseconds};
    const uint32_t dos = uint32_t{entry.dos_date} << 16 | entry.dos_time;
    if (last_dos_ != dos || !last_) {
      last_dos_ = dos;
      last_ = FromLocalTime(entry.dos_modified());
    }
    return *last_;
  }

 private:
  static FileTime FromLocalTime(const zip::DosDateTime& civil) {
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

SkipReason ReasonForReadError(StatusCode code) {
  return code == StatusCode::kCrcMismatch ? SkipReason::stChecksum : SkipReason::stReadError;
}

// `part` added to `path`, with a separator between them when `path` does not end in one.
void AppendPart(WideString& path, const WideString& part) {
  if (!path.empty() && !platform::IsPathSeparator(path.back())) path += platform::kPathSeparator;
  path += part;
}

WideString JoinPath(const WideString& folder, const std::vector<WideString>& parts, size_t count) {
  WideString path = folder;
  for (size_t i = 0; i < count; ++i) AppendPart(path, parts[i]);
  return path;
}

// A first-in, first-out queue on a vector: less code in the program than std::deque, for the
// few dozen items the extraction keeps in line. A taken item is released at once; the space
// of taken items is given back once they outnumber those waiting, so the vector stays near the
// longest line.
template <typename T>
class Fifo {
 public:
  bool empty() const { return front_ == items_.size(); }
  size_t size() const { return items_.size() - front_; }
  T& front() { return items_[front_]; }
  T& operator[](size_t i) { return items_[front_ + i]; }
  typename std::vector<T>::const_iterator begin() const { return items_.begin() + front_; }
  typename std::vector<T>::const_iterator end() const { return items_.end(); }

  void push_back(T item) { items_.push_back(std::move(item)); }
  void pop_front() {
    items_[front_] = T();
    if (++front_ == items_.size()) {
      clear();
    } else if (front_ >= kCompactAfter && front_ >= items_.size() - front_) {
      items_.erase(items_.begin(), items_.begin() + static_cast<ptrdiff_t>(front_));
      front_ = 0;
    }
  }
  void clear() {
    items_.clear();
    front_ = 0;
  }

 private:
  static constexpr size_t kCompactAfter = 64;
  std::vector<T> items_;
  size_t front_ = 0;  // the first item waiting
};

// One file entry handed to a worker: where it goes, and what became of it.
// Waits while the caller holds the extraction (ExtractOptions::paused) and nothing stops it.
void WaitWhilePaused(const std::atomic<bool>* paused, const std::atomic<bool>& stop) {
  while (paused != nullptr && paused->load() && !stop.load()) {
    platform::SleepFor(std::chrono::milliseconds(20));
  }
}

struct EntryJob {
  size_t index = 0;
  WideString path;
  size_t name_start = 0;  // where the file's own name begins in `path`
  bool replace = false;
  FileTime time;
  uint32_t permissions = 0;  // FilePermissions
  bool zone_mark = false;    // gets the package's zone (TakesZoneMark)

  // Set by the worker; read by the calling thread once `finished` (under the pool's lock).
  std::atomic<uint64_t> done{0};               // bytes written so far
  std::unique_ptr<platform::OutputFile> file;  // all data written (Finish), not published
  Status read_status;                          // the reader's failure (kCrcMismatch leaves `file`)
  Status write_status;                         // the file could not be created or written
  bool cancelled = false;                      // stopped before its end
  bool finished = false;
};

// Threads that extract whole entries: each reads, inflates and checks an entry's data and
// writes it to a file under a temporary name, several entries at once. The calling thread
// decides everything else and settles the entries in archive order; BatchPublisher renames
// the settled files, so a file only becomes final once every entry before it is settled.
class EntryWorkers {
 public:
  EntryWorkers(const zip::ZipReader& archive, std::string password, unsigned count,
               platform::ExtractionFolder& folder, const std::atomic<bool>* paused,
               platform::ZoneMark* zone_mark)
      : archive_(archive),
        folder_(folder),
        zone_mark_(zone_mark),
        password_(std::move(password)),
        whole_inflate_limit_(kWholeInflateBudget / count),
        paused_(paused) {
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
    zip::ZipEntryReader reader(whole_inflate_limit_);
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
  // `temp` receives the name.
  Result<std::unique_ptr<platform::OutputFile>> CreateTemporaryFile(const EntryJob& job,
                                                                    TemporaryNameRandom& random,
                                                                    WideString* temp) {
    const WideString folder = job.path.substr(0, job.name_start);
    const WideString name = job.path.substr(job.name_start);
    for (int attempt = 1;; ++attempt) {
      *temp = folder + TemporaryFileName(name, process_id_, random.Next());
      auto created = folder_.CreateEntryFile(job.path, *temp, job.replace, job.permissions);
      if (created || attempt == kTemporaryNameTries ||
          platform::GetPathKind(*temp) == platform::PathKind::kMissing) {
        return created;
      }
    }
  }

  void Extract(EntryJob& job, zip::ZipEntryReader& reader, char* buffer,
               TemporaryNameRandom& random) {
    WaitWhilePaused(paused_, stop_);
    if (stop_) {
      job.cancelled = true;
      return;
    }
    if (Status opened = reader.Open(archive_, job.index, password_); !opened) {
      job.read_status = opened;
      return;
    }
    WideString temp;
    auto created = CreateTemporaryFile(job, random, &temp);
    if (!created) {
      job.write_status = zip::ZipFailure(StatusCode::kCreateFileFailed, created.message());
      return;
    }
    std::unique_ptr<platform::OutputFile> file = std::move(created.value());
    for (;;) {
      WaitWhilePaused(paused_, stop_);
      if (stop_) {
        job.cancelled = true;
        return;  // the file goes with `file`
      }
      size_t produced = 0;
      const Status read = reader.Read(buffer, kChunkSize, &produced);
      if (!read.ok() || produced == 0) {
        job.read_status = read;
        // Data with a wrong checksum is complete: the caller may still keep it.
        if (!read.ok() && read.code() != StatusCode::kCrcMismatch) return;
        if (Status finished = file->Finish(&job.time); !finished) {
          job.write_status = zip::ZipFailure(StatusCode::kWriteFailed, finished.message());
          return;
        }
        // The zone goes with the file when it is renamed (Windows keeps it in a stream).
        if (job.zone_mark) {
          if (Status marked = zone_mark_->Apply(temp); !marked) {
            job.write_status = zip::ZipFailure(StatusCode::kWriteFailed, marked.message());
            return;
          }
        }
        job.file = std::move(file);
        return;
      }
      if (Status written = file->Write(buffer, produced); !written) {
        job.write_status = zip::ZipFailure(StatusCode::kWriteFailed, written.message());
        return;
      }
      job.done += produced;
    }
  }

  const zip::ZipReader& archive_;
  platform::ExtractionFolder& folder_;
  platform::ZoneMark* const zone_mark_;
  const std::string password_;
  const size_t whole_inflate_limit_;
  const uint32_t process_id_ = platform::CurrentProcessId();
  const std::atomic<bool>* const paused_;
  std::atomic<bool> stop_{false};
  platform::Mutex mutex_;
  platform::ConditionVariable work_added_;
  platform::ConditionVariable job_finished_;
  Fifo<EntryJob*> queue_;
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
  BatchPublisher(WideString folder, const std::atomic<bool>* paused)
      : folder_(std::move(folder)), paused_(paused) {}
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
      WaitWhilePaused(paused_, stop_);
      if (stop_) {
        job->cancelled = true;
        continue;
      }
      const Status published = flushed ? job->file->Publish() : flushed;
      if (!published) {
        job->write_status = zip::ZipFailure(StatusCode::kWriteFailed, published.message());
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
  const std::atomic<bool>* const paused_;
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

// The nearest folder at or above `path` that exists, reached through links as the path leads
// (empty when none of its parts does).
WideString ExistingFolderOf(WideString path) {
  while (!path.empty() && platform::GetTargetKind(path) != platform::PathKind::kFolder) {
    const WideString parent = ParentOf(path);
    if (parent.size() == path.size()) return WideString();
    path = parent;
  }
  return path;
}

// Removes from `folder` what an extraction of the same entries left when it did not end
// (killed, or the power cut): files named exactly as TemporaryFileName names the files that
// `plan` extracts into it (the first `depth` of `parts`, relative to the destination). Files that
// merely look alike stay, and so do links, folders and the files of an extraction that still runs.
// Best effort: what cannot be listed or removed stays.
void RemoveLeftovers(platform::ExtractionFolder& destination, const WideString& folder,
                     const std::vector<WideString>& parts, size_t depth, const ExtractPlan& plan) {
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
    if (!plan.IsTemporaryStemOf(parts, depth, temporary->stem)) continue;
    WideString path = folder;
    AppendPart(path, item.name);
    (void)destination.RemoveFile(path);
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

Status Cancelled() { return zip::ZipFailure(StatusCode::kCancelled, {}); }

// Reports every entry that the plan refuses (SkippedEntry). True when there was one.
bool ReportRefusals(const zip::ZipReader& archive, const ExtractPlan& plan, ExtractEvents& events) {
  bool refused_any = false;
  for (size_t i = 0; i < plan.size(); ++i) {
    const StatusCode code = plan.refusal(i);
    if (code == StatusCode::kOk) continue;
    refused_any = true;
    const WideString name = archive.entry(i).name();
    const SkipReason reason =
        code == StatusCode::kSymlinkEntry ? SkipReason::stSymlink : SkipReason::stUnsafeName;
    // The name is refused, possibly for what it holds: the message shows it printable.
    events.SkippedEntry(name, reason,
                        zip::ZipFailure(code, {"'", WideToUtf8(PrintableText(name)), "'"}));
  }
  return refused_any;
}

// The bytes of the files that the plan extracts.
uint64_t TotalFileSize(const zip::ZipReader& archive, const ExtractPlan& plan) {
  uint64_t total = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan.refusal(i) != StatusCode::kOk) continue;
    const zip::ZipEntry entry = archive.entry(i);
    if (!entry.is_directory) total += entry.size;
  }
  return total;
}

// kNotEnoughSpace when the volume of `destination` (or of its nearest existing folder) is known
// to have less than `needed` bytes free.
Status CheckSpace(const WideString& destination, uint64_t needed) {
  const auto available = platform::AvailableSpace(ExistingFolderOf(destination));
  if (!available || *available >= needed) return Status();
  return zip::ZipFailure(StatusCode::kNotEnoughSpace,
                         {WideToUtf8(destination), ": the files need ", needed,
                          " bytes, the disk has ", *available, " bytes free"});
}

// The destination folder, made when missing, held and locked for this extraction.
struct LockedDestination {
  std::unique_ptr<platform::ExtractionFolder> folder;
  std::unique_ptr<platform::FolderLock> lock;  // none on a file system without locks
  // True when this extraction made the folder and it held nothing but the lock once this one
  // held it: it then holds nothing but what this extraction writes. (Another extraction may
  // have made the folder a moment before this one, or got the lock first and written its files
  // meanwhile.)
  bool fresh = false;
};

// Makes the destination and takes its lock, waiting while another extraction holds it. The
// path to it is followed as the user or the default named it, links and mount points
// included; what the extraction makes inside is never reached through a link.
Result<LockedDestination> PrepareDestination(const WideString& destination, ExtractEvents& events) {
  auto folder = platform::OpenExtractionFolder(destination);
  if (!folder) return zip::ZipFailure(StatusCode::kCreateFolderFailed, folder.message());
  LockedDestination locked;
  locked.folder = std::move(*folder);
  if (!LockFolder(destination, events, &locked.lock)) return Cancelled();
  locked.fresh = locked.folder->made() && HoldsOnlyTheLock(destination);
  return locked;
}

// One extraction once its destination is ready: hands the entries to the workers in archive
// order, settles them in that order, and has the settled files published in batches.
class ExtractionRun {
 public:
  ExtractionRun(const zip::ZipReader& archive, const ExtractOptions& options, ExtractEvents& events,
                ExtractPlan& plan, platform::ExtractionFolder& folder, bool fresh_destination,
                uint64_t total_size)
      : archive_(archive),
        options_(options),
        events_(events),
        plan_(plan),
        folder_(folder),
        destination_(options.destination),
        fresh_destination_(fresh_destination),
        workers_(archive, options.password, WorkerCount(), folder, options.paused,
                 options.zone_mark),
        publisher_(options.destination, options.paused) {
    progress_.total_entries = archive.size();
    progress_.total_size = total_size;
    // A folder that existed may hold what an extraction of these entries left when it was
    // killed; each is cleaned when first reached, before any file is written into it.
    if (fresh_destination_) {
      plan_.DropPaths();
      fresh_folders_.Insert(destination_);
    }
    CleanFolder(destination_, {}, 0);
  }
  ExtractionRun(const ExtractionRun&) = delete;
  ExtractionRun& operator=(const ExtractionRun&) = delete;

  // kOk, or kCancelled when the caller asked to stop.
  Status Run() {
    bool aborted = !ExtractEntries() || !SettleAll();
    if (aborted) DropUnsettled();
    ReportBytes(true);
    // A stop asked for while the last entry was settled still counts.
    if (!aborted && events_.CheckTermination()) aborted = true;
    PublishSettled();
    SetFolderTimes();
    return aborted ? Cancelled() : Status();
  }

 private:
  // Hands out every entry in archive order. False when the caller asked to stop.
  bool ExtractEntries() {
    std::vector<WideString> parts;
    for (size_t i = 0; i < plan_.size(); ++i) {
      ReportBytes(false);
      if (events_.CheckTermination()) return false;
      const zip::ZipEntry entry = archive_.entry(i);
      ReportEntryStart(i, entry);
      if (plan_.refusal(i) != StatusCode::kOk) continue;  // reported before the first entry
      (void)SplitEntryName(progress_.name, &parts);       // accepted by the plan
      if (entry.is_directory) {
        if (MakeFolders(parts, parts.size())) {
          folder_times_.emplace_back(JoinPath(destination_, parts, parts.size()),
                                     entry_times_.Of(entry));
        }
        continue;
      }
      if (!MakeFolders(parts, parts.size() - 1)) continue;
      WideString path = JoinPath(destination_, parts, parts.size());
      const std::optional<bool> replace = MayWrite(path, parts);
      if (!replace) {
        // A file kept (or refused) is settled as one written is: the whole archive's progress
        // counts its bytes as done, so that it ends at its total.
        settled_bytes_ += entry.size;
        continue;
      }
      if (!MakeRoom()) return false;
      Submit(i, std::move(path), parts.back().size(), *replace, entry_times_.Of(entry),
             FilePermissions(entry), options_.zone_mark != nullptr && TakesZoneMark(parts.back()));
    }
    return true;
  }

  void ReportEntryStart(size_t index, const zip::ZipEntry& entry) {
    progress_.kind = ExtractProgress::Kind::kEntryStart;
    progress_.ordinal = index + 1;
    progress_.name = entry.name();
    progress_.entry_done = 0;
    progress_.entry_size = entry.is_directory ? 0 : entry.size;
    events_.Progress(progress_);
  }

  // Whether the file entry of `path` is written, and over an existing file (true) or not
  // (false); nothing when it is skipped: a declined overwrite, or a folder or link of its name.
  std::optional<bool> MayWrite(const WideString& path, const std::vector<WideString>& parts) {
    // A folder this extraction made holds nothing but what it extracts, and no two entries
    // share a path: there is nothing to look for (a look costs about as much as creating).
    const WideString parent = JoinPath(destination_, parts, parts.size() - 1);
    const platform::PathKind existing = fresh_folders_.Contains(parent)
                                            ? platform::PathKind::kMissing
                                            : platform::GetPathKind(path);
    if (existing == platform::PathKind::kMissing) return false;
    if (existing == platform::PathKind::kFile) {
      if (events_.ExtractOverwrite(path)) return true;
      events_.SkippedEntry(path, SkipReason::stFileExists, Status());
      return std::nullopt;
    }
    Skip(path, SkipReason::stWriteError,
         zip::ZipFailure(StatusCode::kCreateFileFailed,
                         {WideToUtf8(PrintableText(path)), ": a folder or link has that name"}));
    return std::nullopt;
  }

  // Creates the folders of the first `count` parts that were not made yet, cleaning those that
  // existed. False when one cannot be made (reported as a skipped entry): something else has
  // its name, a link among them (an entry never follows one).
  bool MakeFolders(const std::vector<WideString>& parts, size_t count) {
    for (size_t depth = 1; depth <= count; ++depth) {
      WideString folder = JoinPath(destination_, parts, depth);
      if (made_folders_.Contains(folder)) continue;
      const Result<bool> made = folder_.MakeFolder(folder);
      if (!made) {
        Skip(folder, SkipReason::stWriteError,
             zip::ZipFailure(StatusCode::kCreateFolderFailed, made.message()));
        return false;
      }
      if (*made) {
        fresh_folders_.Insert(folder);
      } else {
        CleanFolder(folder, parts, depth);
      }
      made_folders_.Insert(folder);
    }
    return true;
  }

  void CleanFolder(const WideString& folder, const std::vector<WideString>& parts, size_t depth) {
    if (fresh_destination_) return;
    RemoveLeftovers(folder_, folder, parts, depth, plan_);
  }

  // Settles entries until there is room for one more in flight. False when the caller asked to
  // stop.
  bool MakeRoom() {
    if (in_flight_.size() < kMaxInFlight) return true;
    // Waiting for the oldest entry each time would wake this thread once per entry: it waits
    // for the one half-way along instead, by when those ahead of it are mostly done, and
    // settles them in one go.
    if (!WaitFor(*in_flight_[kMaxInFlight / 2])) return false;
    while (in_flight_.size() > kMaxInFlight / 2) {
      if (!SettleOldest()) return false;
    }
    return true;
  }

  void Submit(size_t index, WideString path, size_t name_size, bool replace, FileTime time,
              uint32_t permissions, bool zone_mark) {
    auto job = std::make_unique<EntryJob>();
    job->index = index;
    job->path = std::move(path);
    job->name_start = job->path.size() - name_size;
    job->replace = replace;
    job->time = time;
    job->permissions = permissions;
    job->zone_mark = zone_mark;
    latest_ = job.get();
    workers_.Submit(job.get());
    in_flight_.push_back(std::move(job));
  }

  // Waits for `job` to finish, reporting progress meanwhile. False when the caller asked to
  // stop.
  bool WaitFor(EntryJob& job) {
    while (!workers_.WaitFor(&job, kWaitSlice)) {
      ReportBytes(false);
      if (events_.CheckTermination()) return false;
    }
    return true;
  }

  bool SettleAll() {
    while (!in_flight_.empty()) {
      if (!SettleOldest()) return false;
    }
    return true;
  }

  // Waits for the oldest entry in flight and settles it: queues its file to be published, asks
  // about a wrong checksum, or reports why it failed. False when the caller asked to stop
  // meanwhile; the entry's file is then left to be removed.
  bool SettleOldest() {
    EntryJob& job = *in_flight_.front();
    if (!WaitFor(job)) return false;
    ReportBytes(job.done == archive_.entry(job.index).size);
    // Nothing becomes final once the caller wants to stop.
    if (events_.CheckTermination()) return false;
    bool accepted = false;
    if (!job.write_status.ok()) {
      Skip(job.path, SkipReason::stWriteError, job.write_status);
    } else if (job.read_status.ok() || (job.read_status.code() == StatusCode::kCrcMismatch &&
                                        events_.ChecksumError(job.path))) {
      accepted = true;
    } else {
      job.file.reset();
      Skip(job.path, ReasonForReadError(job.read_status.code()), job.read_status);
    }
    RetireOldest(accepted);
    if (!CollectPublished(pending_.size() >= kMaxWaitingFiles)) return false;
    HandOver(false);
    return true;
  }

  // Takes the oldest entry out of flight; an accepted one waits for its final name.
  void RetireOldest(bool accepted) {
    EntryJob& job = *in_flight_.front();
    settled_bytes_ += job.done;
    if (latest_ == &job) latest_ = nullptr;
    if (accepted) {
      pending_bytes_ += job.done;
      pending_.push_back(std::move(in_flight_.front()));
    }
    in_flight_.pop_front();
  }

  // Stops the workers: the files of unsettled entries are removed (a replaced file keeps its
  // old contents).
  void DropUnsettled() {
    workers_.Stop();
    for (const auto& job : in_flight_) workers_.Wait(job.get());
    in_flight_.clear();
    latest_ = nullptr;
  }

  // Hands the pending files to the publisher when it is idle and they are a batch (or `all`).
  void HandOver(bool all) {
    if (!publisher_.idle() || pending_.empty()) return;
    if (!all && pending_.size() < kPublishBatchFiles && pending_bytes_ < kPublishBatchBytes) {
      return;
    }
    publisher_.Start(std::move(pending_));
    pending_.clear();
    pending_bytes_ = 0;
  }

  // Takes back the publisher's batch once it is done (`wait`: waits for it, asking about
  // termination meanwhile) and reports it. False when the caller asked to stop.
  bool CollectPublished(bool wait) {
    if (publisher_.idle()) return true;
    while (!publisher_.WaitFor(wait ? kWaitSlice : std::chrono::milliseconds(0))) {
      if (!wait) return true;
      if (events_.CheckTermination()) return false;
    }
    return ReportPublished(true);
  }

  // Reports the publisher's finished batch in archive order: the files that got their names
  // (also after a stop: they are there), and those that did not. With `ask`, CheckTermination
  // is asked after each failure, and a stop ends the failures' reports; false then.
  bool ReportPublished(bool ask) {
    bool stop = false;
    for (const auto& job : publisher_.Collect()) {
      if (job->cancelled) continue;
      if (job->write_status.ok()) {
        events_.FileWritten(job->path, job->done, job->replace);
      } else if (!stop) {
        Skip(job->path, SkipReason::stWriteError, job->write_status);
        stop = ask && events_.CheckTermination();
      }
    }
    return !stop;
  }

  // Every entry settled before the end or the stop gets its final name: a stop keeps the files
  // extracted so far, whole, as the user saw them go by.
  void PublishSettled() {
    for (;;) {
      if (!publisher_.idle()) {
        while (!publisher_.WaitFor(kWaitSlice)) {
        }
        (void)ReportPublished(false);
      }
      if (pending_.empty()) break;
      HandOver(true);
    }
  }

  // Folder times last: creating the files inside changed them. Deepest first does not matter,
  // since setting a folder's time does not touch its parent's.
  void SetFolderTimes() {
    for (const auto& [folder, time] : folder_times_) {
      (void)folder_.SetModifiedTime(folder, time);
    }
  }

  void ReportBytes(bool always) {
    uint64_t done = settled_bytes_;
    for (const auto& job : in_flight_) done += job->done;
    if (done == reported_bytes_ || (!always && done - reported_bytes_ < options_.progress_step)) {
      return;
    }
    reported_bytes_ = done;
    progress_.kind = ExtractProgress::Kind::kBytes;
    progress_.total_done = done;
    progress_.entry_done = latest_ != nullptr ? latest_->done.load() : 0;
    events_.Progress(progress_);
  }

  void Skip(const WideString& path, SkipReason reason, const Status& status) {
    events_.SkippedEntry(path, reason, status);
  }

  const zip::ZipReader& archive_;
  const ExtractOptions& options_;
  ExtractEvents& events_;
  ExtractPlan& plan_;
  platform::ExtractionFolder& folder_;
  const WideString& destination_;
  const bool fresh_destination_;
  // Entries handed out and not settled yet, oldest first, and settled entries whose files wait
  // for their final names, in archive order (freed unpublished, they take their temporary
  // files with them). Declared before the workers, so that the workers are stopped and gone
  // before the entries they may hold are freed.
  Fifo<std::unique_ptr<EntryJob>> in_flight_;
  std::vector<std::unique_ptr<EntryJob>> pending_;
  uint64_t pending_bytes_ = 0;
  EntryWorkers workers_;
  BatchPublisher publisher_;
  TextSet made_folders_;   // made or found, so far
  TextSet fresh_folders_;  // made by this extraction
  std::vector<std::pair<WideString, FileTime>> folder_times_;
  EntryTimes entry_times_;
  ExtractProgress progress_;
  uint64_t settled_bytes_ = 0;  // of the entries no longer in flight
  uint64_t reported_bytes_ = 0;
  const EntryJob* latest_ = nullptr;  // the last entry handed out, for the entry's own count
};

}  // namespace

Status Extractor::Extract(const zip::ZipReader& archive, const ExtractOptions& options,
                          ExtractEvents& events) {
  ExtractPlan plan(archive);
  if (ReportRefusals(archive, plan, events) && events.CheckTermination()) {
    return Cancelled();
  }
  const uint64_t total_size = TotalFileSize(archive, plan);
  if (Status space = CheckSpace(options.destination, total_size); !space) return space;
  // Another extraction into the same folder goes first; this one waits for it to end.
  Result<LockedDestination> destination = PrepareDestination(options.destination, events);
  if (!destination) return destination.status();
  ExtractionRun run(archive, options, events, plan, *destination->folder, destination->fresh,
                    total_size);
  return run.Run();
}

}  // namespace sfx::extract
