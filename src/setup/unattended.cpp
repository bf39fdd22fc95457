#include "setup/unattended.h"

#include <atomic>

#include "localization/languages.h"
#include "platform/console.h"
#include "platform/system.h"
#include "setup/caller_queue.h"
#include "setup/extract_thread.h"
#include "setup/startup.h"

namespace sfx {
namespace {

// Answers for the extraction without a user: existing files are replaced, entries with a wrong
// checksum are not kept (the extraction then ends with the skip's error).
class UnattendedCaller final : public TExtractCaller {
 public:
  explicit UnattendedCaller(const UnattendedIo& io) : io_(io) {}
  void Synchronize(FunctionRef<void()> work) override { queue_.Synchronize(work); }
  void ShowProgress(const ExtractProgressInfo&) override {}
  PromptAnswer AskUser(const WideString&, unsigned, ExtractQuestion question) override {
    return question == ExtractQuestion::kOverwrite ? PromptAnswer::kYesToAll
                                                   : PromptAnswer::kNoToAll;
  }
  // The flag ends the Serve loop in RunUnattended. The argument is ignored, because the outcome is
  // read from the thread afterwards.
  void ExtractionFinished(bool) override { finished_ = true; }
  void FolderInUse(const WideString& folder) override { io_.Message(FolderInUseMessage(folder)); }

  CallerQueue& queue() { return queue_; }
  bool finished() const { return finished_; }

 private:
  // Held by reference, so the UnattendedIo must outlive this object.
  const UnattendedIo& io_;
  CallerQueue queue_;
  // Atomic, so that one thread can set it while the serving thread reads it.
  std::atomic<bool> finished_{false};
};

// Takes no input: ChooseLanguage does nothing, which leaves current the system's language that
// RunStartup set first.
class ConsoleStartupUi final : public StartupUi {
 public:
  void ReportCorrupted() override { platform::WriteErrorLine(kPackageCorruptedText); }
  void ChooseLanguage() override {}
};

}  // namespace

WideString UnknownLanguageMessage(std::string_view language) {
  const std::string codes = PackLanguageCodes();
  std::string text = "setup: the package has no language '";
  text += language;
  text += "'; it has: ";
  // The codes come from the package's language pack.
  text += codes.empty() ? std::string("none") : PrintableUtf8(codes);
  return Utf8ToWide(text);
}

WideString FolderInUseMessage(const WideString& folder) {
  return u"setup: another installation is writing to " + PrintableText(folder) +
         u"; waiting for it to end";
}

int RunConsoleStartup(std::string_view language, InstallLog& log) {
  ConsoleStartupUi ui;
  switch (RunStartup(platform::ExePath(), ui, language, log)) {
    // Only kUnknownLanguage leaves the switch. Its message is built after RunStartup, since it
    // lists the codes of the pack loaded there.
    case StartupResult::kReady: return 0;
    case StartupResult::kCorrupted: return kExitCorrupted;
    case StartupResult::kUnknownLanguage: break;
  }
  platform::WriteErrorLine(UnknownLanguageMessage(language));
  return kExitUsage;
}

int RunSilentInstall(const SetupCommandLine& command_line, InstallLog& log) {
  if (const int startup = RunConsoleStartup(command_line.Language, log); startup != 0) {
    return startup;
  }
  // Comes before RunUnattended, so that an interrupt becomes a state which that function can poll.
  platform::CatchInterrupts();
  UnattendedIo io;
  io.Message = [](const WideString& text) { platform::WriteErrorLine(text); };
  io.Interrupted = [] { return platform::Interrupted(); };
  const WideString folder =
      command_line.Folder ? platform::AbsolutePath(*command_line.Folder) : WideString();
  return RunUnattended(*gArchiveFile, folder, io, log);
}

int RunUnattended(TVXArchiveFile& archive, const WideString& folder, const UnattendedIo& io,
                  InstallLog& log) {
  if (!folder.empty()) archive.DestFolder = folder;
  LogLine(log, {"destination: ", archive.DestFolder});

  const auto message = [&](const WideString& text) {
    LogLine(log, {"message: ", text});
    io.Message(text);
  };
  const auto interrupted = [&io] { return io.Interrupted && io.Interrupted(); };
  const auto cancelled_exit = [&] {
    message(Text(texts::kCancelledByUser));
    return kExitCancelled;
  };

  if (const Status prepared = archive.Prepare(true, log); !prepared) {
    message(Text(texts::kPackageUnusableText) + u" (" +
            PrintableText(Utf8ToWide(prepared.message())) + u")");
    return kExitCheckFailed;
  }
  if (!archive.VerifyZip(true, nullptr)) {
    log.Write("payload check: the payload does not match its checksum");
    message(Text(texts::kPackageDamaged));
    return kExitPayloadDamaged;
  }
  log.Write("payload check: the payload matches its checksum");

  // A stop asked for during the check ends the installation before anything is written.
  if (interrupted()) {
    log.Write("interrupted before the extraction");
    return cancelled_exit();
  }

  // The extraction reads the archive's directory anew; nothing needs this copy of it any more,
  // and for a directory of millions of entries two copies would double the peak.
  archive.Zip.reset();
  UnattendedCaller caller(io);
  int exit_code = kExitInstalled;
  WideString failure;
  {
    TExtractThread thread(archive.ZipSource(), archive.DestFolder, archive.Password, caller, log);
    bool stop_asked = false;
    caller.queue().Serve([&] { return caller.finished(); },
                         [&] {
                           if (!stop_asked && interrupted()) {
                             stop_asked = true;
                             log.Write("interrupted: stopping the extraction");
                             thread.Terminate();
                           }
                         });
    exit_code = ExtractionExitCode(thread.Cancelled(), thread.Result());
    if (exit_code == kExitExtractFailed) failure = ComposeExtractionError(thread.Result());
  }
  if (exit_code == kExitCancelled) return cancelled_exit();
  if (exit_code == kExitExtractFailed) {
    message(failure);
    return exit_code;
  }
  message(Text(texts::kInstallationComplete) + u" " + PrintableText(archive.DestFolder));
  return exit_code;
}

}  // namespace sfx
