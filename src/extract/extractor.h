// The extraction engine: every entry of an opened archive into a destination folder, with the
// events an installer needs (progress, questions, skipped entries, abort checks).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/text.h"
#include "platform/zone_mark.h"
#include "zip/zip_error.h"
#include "zip/zip_reader.h"

namespace sfx::extract {

// Why an entry was not extracted. The first follows a declined overwrite, and the extraction
// may go on after it; the others are failures.
enum class SkipReason {
  stFileExists,  // the existing file was kept
  stUnsafeName,  // refused name (kUnsafeName, kReservedName, kLockName, kDuplicateName)
  stSymlink,     // a symbolic-link entry (kSymlinkEntry)
  stChecksum,    // data with a wrong CRC-32, not accepted (kCrcMismatch)
  stReadError,   // damaged, unsupported or encrypted data (the reader's codes)
  stWriteError,  // the file or its folder could not be created or written
};

struct ExtractProgress {
  enum class Kind {
    kEntryStart,  // an entry begins: ordinal and name are set
    kBytes,       // bytes were extracted
  };
  Kind kind = Kind::kEntryStart;
  size_t ordinal = 0;        // of the entry, counting from 1
  size_t total_entries = 0;  // entries to extract
  WideString name;           // the entry's name as the archive holds it
  uint64_t entry_done = 0;   // bytes of this entry extracted so far
  uint64_t entry_size = 0;
  uint64_t total_done = 0;  // bytes of all entries extracted so far
  uint64_t total_size = 0;
};

// What the extraction asks and reports. All calls come from the thread that runs Extract.
class ExtractEvents {
 public:
  virtual ~ExtractEvents() = default;
  // Asked before every entry and between pieces of an entry's data: true aborts the
  // extraction, which then ends with kCancelled.
  virtual bool CheckTermination() = 0;
  virtual void Progress(const ExtractProgress& progress) = 0;
  // `path` exists as a file: true replaces it, false keeps it (the entry is then skipped with
  // stFileExists).
  virtual bool ExtractOverwrite(const WideString& path) = 0;
  // The entry's data did not match its CRC-32: true keeps the file anyway, false removes it
  // (the entry is then skipped with stChecksum).
  virtual bool ChecksumError(const WideString& path) = 0;
  // An entry was not extracted: `status` says why, with the code and a message that names the
  // entry and the problem (success for a declined overwrite, stFileExists). `path` is the name or
  // path as it is; the message shows names from the archive as PrintableText does.
  virtual void SkippedEntry(const WideString& path, SkipReason reason, const Status& status) = 0;
  // Another extraction writes into `folder`, the destination: this one waits until it ends,
  // asking CheckTermination meanwhile. Called once, when the wait begins.
  virtual void FolderInUse(const WideString& /*folder*/) {}
  // A file has its final name, complete: `size` bytes at `path`; `replaced`, over a file that
  // was there. Reported in archive order, once the batch the file was renamed in is done, so a
  // file may be final a while before it is reported (never the other way round).
  virtual void FileWritten(const WideString& /*path*/, uint64_t /*size*/, bool /*replaced*/) {}
};

struct ExtractOptions {
  WideString destination;  // created when missing; a trailing separator is optional
  std::string password;    // for encrypted entries; may be empty
  // A byte-progress event is raised at least every this many bytes of an entry.
  uint64_t progress_step = 256 * 1024;
  // While it reads true (the caller asks the user whether to stop), the worker threads and the
  // renames wait between pieces of data, so that nothing more reaches the disk; a stop ends the
  // wait. It must outlive the extraction; null: never paused.
  const std::atomic<bool>* paused = nullptr;
  // The zone the package came from (the Mark of the Web): every file Windows would warn about
  // (TakesZoneMark: programs, scripts, documents, archives) gets it before it gets its name, so
  // that no such file is ever there unmarked. A file that cannot get it fails as a write does.
  // It must outlive the extraction; null: no zone is given.
  platform::ZoneMark* zone_mark = nullptr;
};

// Runs extractions; one object per extraction, used from one thread.
//
// Rules, whatever the archive holds:
//  - the path to the destination is followed as it is named, through links and mount points
//    (the user's or the default's choice); inside it, nothing is made or written through a
//    link: a link in the place of an entry's folder or file refuses the entry, and a folder the
//    extraction made cannot be turned into one while it runs (platform::ExtractionFolder);
//  - one extraction at a time writes into a destination: each holds the folder's lock
//    (platform::TryLockFolder) from the moment the folder exists until it ends, and one that
//    finds the lock taken waits for it (FolderInUse), so that two installations started at once
//    into one folder both complete, one after the other;
//  - names are checked before anything is written (SplitEntryName, symbolic links, two entries
//    of one path, a file where another entry needs a folder); every refused entry is reported
//    through SkippedEntry, then CheckTermination is asked, so a caller that stops on a skip
//    gets nothing written at all;
//  - the free space of the destination's volume is compared with the entries' total size
//    before the first file is written (kNotEnoughSpace names the folder and both sizes);
//  - every file, new or replacing one, is written under a temporary name in its folder
//    (TemporaryFileName) and renamed to its own name only once complete and accepted, so that
//    whenever the process ends each name holds the old file, the complete new file or nothing;
//    finished files are renamed in batches, after one flush that puts the batch's data on the
//    disk (where the system offers one, see platform::FlushVolume); a file whose entry fails,
//    and every file not renamed yet when the extraction is aborted, is removed, and an
//    existing file then stays untouched;
//  - a folder that this extraction made, and that held nothing but the lock once this one held
//    it, is known to hold only what this extraction writes: no file is looked for in it;
//  - in each folder that existed, what an earlier extraction of the same entries left when it
//    was killed is removed before anything is written there: files named exactly as
//    TemporaryFileName names the entries' files, of a process that no longer runs; files
//    that merely look alike, links and folders stay;
//  - file and folder times are taken from the archive, and so are a file's permission bits
//    where the system has them (FilePermissions: never set-user-ID, set-group-ID or sticky);
//  - worker threads (one per core, up to four) each read, inflate and write whole entries,
//    several entries at once, with a fixed buffer each; the calling thread makes the folders,
//    asks the questions and settles the entries in archive order; one more thread renames the
//    settled files in batches, in archive order, so that no file becomes final before every
//    entry ahead of it is settled, and none once the caller asks to stop (a rename under way
//    ends first). A file that cannot get its name is reported as a skipped entry (stWriteError)
//    once its batch is done, after the entries settled meanwhile.
class Extractor {
 public:
  Extractor() = default;
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Extracts every entry of `archive` (open) and returns how it ended: kOk when the
  // extraction ran to its end (skipped entries do not change it: the events saw them, each with
  // its Status), kCancelled when CheckTermination aborted it, or the failure that stopped it
  // before any entry (the destination cannot be created, not enough space).
  Status Extract(const zip::ZipReader& archive, const ExtractOptions& options,
                 ExtractEvents& events);
};

// The engine's text for an error code, for messages ("wrong password"), or nullptr for a
// number the engine does not know.
inline const char* ExtractErrorText(int32_t code) { return zip::ZipErrorText(code); }

}  // namespace sfx::extract
