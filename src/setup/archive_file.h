// The package as the installer sees it while it runs: the container, the configuration, the
// payload archive, the default destination, the check with the web service and the payload
// verification.
#pragma once

#include <memory>
#include <string>

#include "common/text.h"
#include "package/archive_config.h"
#include "package/container_file.h"
#include "platform/file.h"
#include "setup/extract_thread.h"
#include "setup/install_log.h"
#include "web/request.h"
#include "zip/zip_reader.h"

namespace sfx {

// The payload archive opened in place in the package file.
struct PayloadZip {
  std::unique_ptr<platform::RandomAccessFile> File;
  zip::ZipReader Reader;
  zip::ZipExtent Extent;
};

class TVXArchiveFile {
 public:
  TVXArchiveFile() = default;
  TVXArchiveFile(const TVXArchiveFile&) = delete;
  TVXArchiveFile& operator=(const TVXArchiveFile&) = delete;

  // Lists the container of `package_path` (the running executable), loads the configuration and
  // sets the default destination: the package's folder followed by the program name made a
  // valid folder name, or the package's folder alone when nothing of the name is usable. False,
  // with no container and no configuration left, when either cannot be read or is empty.
  // OpenPackage says why.
  bool Open(const WideString& package_path) { return OpenPackage(package_path).ok(); }
  Status OpenPackage(const WideString& package_path);

  // The configuration's settings; null when Open failed or was not called.
  const TVXArchiveSettings* Settings() const;
  // The package path; empty when there is no container.
  WideString FileName() const;
  // The setting ProgramName; the package's file name without its extension when that is empty
  // or NameFromExe is set.
  WideString ProgramName() const;

  // Opens the payload archive anew: within the "zip" block's data when the container lists one
  // (nothing behind it is read), else within the whole package file. True when it has at least
  // one entry; otherwise Zip is left empty. OpenPayload says why not (the file's or the zip
  // reader's reason, or that the archive is empty).
  bool OpenZip() { return OpenPayload().ok(); }
  Status OpenPayload();
  // OpenZip unless the archive is open; true when it is open with at least one entry.
  bool EnsureZipOpen() { return EnsurePayloadOpen().ok(); }
  Status EnsurePayloadOpen();
  // Sets RunFile to the only ".exe" entry (any case); leaves it as it was when there is none or
  // more than one.
  void FindRunFile();
  // Sends the configuration to the web service's archive-open call and applies the answer: an
  // unreachable service or an error answer passes; an answer that marks the package blocked
  // fails (and is merged only when its blocked value is 0). The request (without its
  // signature), the answer and the verdict go to `log`. CheckWithServer fails with
  // kBlockedByService.
  bool ServerCheck(InstallLog& log = NoInstallLog()) { return CheckWithServer(log).ok(); }
  Status CheckWithServer(InstallLog& log = NoInstallLog());
  // EnsureZipOpen, FindRunFile, then ServerCheck when `ask_server`. Fails with kPayloadUnusable
  // (its message ending in why) or kBlockedByService. What it found goes to `log`.
  Status Prepare(bool ask_server, InstallLog& log = NoInstallLog());
  // Checks the "zip" block against its CRC (see TVXContainerFile::Verify). True also when the
  // package file cannot be read again: the extraction reports that itself. (False says it all:
  // the payload does not match its checksum.)
  bool VerifyZip(bool fast, const TBlockProgressEvent& progress);
  // The complaint page's address followed by the ArchiveId setting in decimal.
  std::string ComplaintUrl() const;

  // What the extraction reads: the package file and the archive's extent.
  ExtractSource ZipSource() const;

  // Present after a successful Open.
  std::unique_ptr<TVXContainerFile> Container;
  std::unique_ptr<TVXArchiveConfig> Config;
  // Present after a successful OpenZip.
  std::unique_ptr<PayloadZip> Zip;
  // The destination; the wizard replaces the default with the user's choice.
  WideString DestFolder;
  // The path inside the archive of the program to start after installation, with the
  // system's path separators; empty unless the archive holds exactly one ".exe" entry.
  WideString RunFile;
  std::string Password;
  // How the package check reaches the publisher's service: empty for the system's HTTP client;
  // tests hand in a fake.
  HttpTransport Transport;
  // False when the package's own configuration block turns the Mark of the Web off
  // (mark_of_the_web = 0, no, false or off); a service answer cannot change it.
  bool MarkOfTheWeb = true;

 private:
  Status LoadConfig();
  // The "zip" block's data when the container lists one, else the whole file.
  zip::ZipExtent PayloadExtent() const;
};

// The program's one archive file, created by the start-up sequence.
extern std::unique_ptr<TVXArchiveFile> gArchiveFile;

// The folder part of `path`, up to and including its last path separator; empty when it has none.
WideString ExtractFileFolder(WideStringView path);
// The file-name part of `path` without its extension (from the last "." of the name on).
WideString ExtractFileTitle(WideStringView path);

}  // namespace sfx
