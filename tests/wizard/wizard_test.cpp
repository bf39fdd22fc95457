// The wizard's stages, buttons, checks, extraction protocol, details, description, logo and
// finish actions, driven through a scripted view with real packages.
#include "wizard/wizard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/free_text.h"
#include "localization/languages.h"
#include "platform/threads.h"
#include "support/fake_http.h"
#include "support/package_builder.h"
#include "support/recording_log.h"
#include "web/request.h"
#include "wizard/scripted_view.h"
#include "wizard/wizard_texts.h"
#include "zip/zip_test_support.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using fixtures::BlockOptions;
using fixtures::PackageBuilder;
using fixtures::ScratchDir;
using testing::ScriptedView;
using zip::testing::BuildArchive;
using zip::testing::HandEntry;
using zip::testing::StoredEntry;
using S = WizardStage;

// Only the payload block is added with these options; the config block and the extra blocks take
// AddBlock's defaults.
const BlockOptions kPlainBlock{.flag_byte = 0x01, .key = 0};

// A one-character string rather than a character, so that it can be joined to a WideString with
// `+` on either side.
WideString Sep() { return WideString(1, platform::kPathSeparator); }

// Each entry's content carries its own name, so a test that reads a file back can tell which entry
// was written there. "one.txt" holds "data of one.txt", for example, which also differs from the
// "old" that a test may have put there first.
std::vector<HandEntry> Files(const std::vector<std::string>& names) {
  std::vector<HandEntry> entries;
  for (const std::string& name : names) entries.push_back(StoredEntry(name, "data of " + name));
  return entries;
}

// Each test opens a real package from a scratch folder and plays the user by calling the wizard's
// handlers directly. Results of background work reach the view only while the test pumps it, so
// anything after the package check has to be waited for with WaitForStage, WaitForMessage or
// PumpUntil.
class WizardTest : public ::testing::Test {
 protected:
  // The progress interval, the language table and the HTTP transport are shared by the whole
  // process. Whatever is changed here has to be put back in TearDown, or it leaks into the next
  // test.
  void SetUp() override {
    TExtractThread::SetProgressIntervalForTesting(0);
    gLanguages.Clear();
    gLanguages.SetCurrentCode("ru");
    // Runs on the wizard's background thread. The request is counted before the wait, so a test
    // can see that it has arrived while its answer is still held back.
    SetHttpTransportForTesting([this](const platform::HttpPostRequest&) {
      ++requests_;
      std::unique_lock<platform::Mutex> lock(gate_mutex_);
      // The condition is checked before sleeping and after each wake-up, so a service that is not
      // held answers at once.
      gate_changed_.Wait(lock, [this] { return !service_held_; });
      return fixtures::FakeHttpAnswer(service_answer_);
    });
  }
  void TearDown() override {
    // Has to come first: a test that stops early with the service still held leaves the check's
    // thread waiting at the gate, and destroying the wizard waits for that thread.
    ReleaseService();
    // The wizard goes before the transport is removed, because its thread may still be inside the
    // lambda, which uses members of this fixture.
    wizard_.reset();
    SetHttpTransportForTesting(nullptr);
    TExtractThread::SetProgressIntervalForTesting(50);
    gLanguages.Clear();
  }

  // Writes a package with `config` (key=value lines), the payload and any further blocks as
  // Setup.exe in the scratch folder and opens it; the payload check does not pause.
  void OpenPackage(const std::string& config, const std::vector<HandEntry>& payload,
                   const std::vector<std::pair<std::string, std::string>>& blocks = {},
                   bool corrupt_payload = false) {
    // The order of the blocks matters below: the payload is added last, so `blocks().back()` is
    // the payload whatever extra blocks a test passes.
    PackageBuilder package;
    package.Raw("MZ stub").PadTo(512).Header();
    package.AddBlock("config", config);
    for (const auto& [name, data] : blocks) package.AddBlock(name, data);
    package.AddBlock("zip", BuildArchive(payload), kPlainBlock);
    // Changes one byte inside the payload's data, 20 bytes from its start, once the block has been
    // built. The headers and the other blocks stay intact, so the package still opens and the
    // damage comes to light only in the package check.
    if (corrupt_payload) package.CorruptByte(package.blocks().back().data_pos + 20);
    ASSERT_TRUE(archive_.Open(dir_.Write("Setup.exe", package.bytes())));
    archive_.Container->SetSleeperForTesting([](std::chrono::milliseconds) {});
  }
  // Forgets the previous case's wizard and view.
  void Reset() {
    // The wizard holds a reference to the view, so it has to be destroyed before the view is
    // replaced.
    wizard_.reset();
    view_ = std::make_unique<ScriptedView>();
    // Files left by the previous case would raise overwrite questions in the next one and spoil
    // the checks that nothing was extracted.
    fs::remove_all(Out());
  }
  // Call it after OpenPackage and after any change to the archive or the language that the first
  // page should reflect, since FormCreate fills in the caption, the folder and the texts. The log
  // is cleared first, so it holds the lines of this run alone.
  void Start() {
    log_.Clear();
    wizard_ = std::make_unique<Wizard>(*view_, archive_, log_);
    wizard_->FormCreate();
  }
  // Pumps until the view shows `stage` and nothing runs in the background for it.
  bool WaitForStage(WizardStage stage) {
    // `current` exists before any page has been shown, so its stage counts only once `stages` has
    // an entry. If the wanted stage is already showing, the wait ends at once.
    return view_->PumpUntil(
        [&] { return !view_->stages.empty() && view_->current.Stage == stage; });
  }
  // Satisfied by any message since the view was created, so it is of use only for the first one of
  // a run.
  bool WaitForMessage() {
    return view_->PumpUntil([&] { return !view_->messages.empty(); });
  }
  // Ends with a separator, the form in which the wizard shows the folder and stores it in
  // `DestFolder`. Out names the same place as a filesystem path.
  WideString Folder() const { return dir_.PathOf("Tool") + Sep(); }
  fs::path Out(const std::string& name = "") const {
    return fs::path(WideToUtf8(dir_.PathOf("Tool"))) / name;
  }
  // A file that does not exist reads as an empty string, so a comparison with the expected content
  // fails instead of throwing.
  std::string Read(const std::string& name) const {
    std::ifstream in(Out(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The target folder does not exist before a run, hence the creation of the parents. The
  // temporary stream closes at the end of its statement, so the bytes are in the file before the
  // wizard looks at it.
  void Put(const std::string& name, const std::string& bytes) {
    fs::create_directories(Out(name).parent_path());
    std::ofstream(Out(name), std::ios::binary) << bytes;
  }

  // The wizard uses the archive, the view and the log by reference, so all three are declared
  // before it and outlive it.
  ScratchDir dir_;
  TVXArchiveFile archive_;
  std::unique_ptr<ScriptedView> view_ = std::make_unique<ScriptedView>();
  fixtures::RecordingLog log_;  // declared before the wizard: its threads write to it
  std::unique_ptr<Wizard> wizard_;
  // Read on the check's thread, so set it before the step that starts the check.
  std::optional<std::string> service_answer_;  // nothing: the service cannot be reached
  // While held, the service's answer waits.
  void HoldService() {
    std::lock_guard<platform::Mutex> lock(gate_mutex_);
    service_held_ = true;
  }
  // The flag stays down until HoldService is called again, so later requests pass straight
  // through. The notification follows the unlock, which lets the woken thread take the mutex at
  // once.
  void ReleaseService() {
    {
      std::lock_guard<platform::Mutex> lock(gate_mutex_);
      service_held_ = false;
    }
    gate_changed_.NotifyAll();
  }
  // These are declared after the wizard and would be destroyed before it, while its thread may
  // still be waiting on them. The explicit reset in TearDown prevents that.
  platform::Mutex gate_mutex_;
  platform::ConditionVariable gate_changed_;
  bool service_held_ = false;
  // Atomic because the check's thread counts while the test's thread reads, and the counting
  // happens outside the mutex.
  std::atomic<int> requests_{0};
};

// Visibility and enabled state of Back, Next and Cancel as "BbNnC" letters: upper case visible
// and enabled, lower case visible and disabled, "-" hidden.
std::string Buttons(const WizardState& state) {
  // Hidden wins over disabled. A disabled button moves from the upper to the lower case range: 'N'
  // - 'A' + 'a' is 'n'.
  const auto letter = [](const ButtonState& button, char c) {
    if (!button.Visible) return '-';
    return button.Enabled ? c : static_cast<char>(c - 'A' + 'a');
  };
  return {letter(state.Back, 'B'), letter(state.Next, 'N'), letter(state.Cancel, 'C')};
}

// The complete path through all six stages. The payload holds exactly one program, which is what
// brings up the InstallComplete page, and the two labels bring up the Details page.
TEST_F(WizardTest, EveryStageWithDetailsAndOneProgram) {
  OpenPackage("program_name=Tool\r\ndetails_labels_ru=Имя;Почта",
              Files({"bin/tool.exe", "readme.txt"}));
  Start();
  EXPECT_EQ(view_->caption, u"Установка - Tool");
  EXPECT_EQ(view_->folder, Folder());
  ASSERT_EQ(view_->current.Stage, S::Welcome);

  wizard_->btnNextClick();
  ASSERT_EQ(view_->current.Stage, S::Details);
  EXPECT_EQ(Buttons(view_->current), "BnC");
  // With two labels shown, one filled field is not enough; Next becomes available only with the
  // second.
  wizard_->RegDataChange(0, u"Иван");
  EXPECT_EQ(Buttons(view_->current), "BnC");
  wizard_->RegDataChange(1, u"ivan@example.org");
  EXPECT_EQ(Buttons(view_->current), "BNC");

  wizard_->btnNextClick();
  ASSERT_TRUE(WaitForStage(S::InstallComplete));
  EXPECT_EQ(Read("bin/tool.exe"), "data of bin/tool.exe");
  EXPECT_EQ(view_->log_lines, (std::vector<WideString>{u"bin/tool.exe", u"readme.txt"}));
  EXPECT_EQ(view_->file_line, u"Сейчас распаковывается (2/2): readme.txt");
  EXPECT_EQ(view_->check_progress, 100);
  EXPECT_EQ(view_->archive_progress, 100);
  // The two contents are 20 and 18 bytes long, so both the bytes done and the total have to end at
  // 38.
  const uint64_t payload_bytes = std::string("data of bin/tool.exedata of readme.txt").size();
  EXPECT_EQ(view_->transferred, std::make_pair(payload_bytes, payload_bytes));
  EXPECT_EQ(archive_.DestFolder, Folder());
  EXPECT_EQ(requests_, 1);
  // The choice to run the program has not been touched, so leaving this page opens it. The '/' of
  // the entry name has become the platform's separator in the opened path.
  wizard_->btnNextClick();
  ASSERT_EQ(view_->current.Stage, S::Finish);
  EXPECT_EQ(view_->opened, (std::vector<WideString>{Folder() + u"bin" + Sep() + u"tool.exe"}));
  EXPECT_EQ(wizard_->ExitCode(), 0);

  struct Row {
    WizardStage stage;
    const char16_t* heading;
    const char* buttons;
    const char16_t* cancel;
  };
  // `stages` keeps each state as it was first shown, without later button changes. That is why
  // Details is listed with Next disabled, although it was enabled once both fields were filled.
  const std::vector<Row> rows = {
      {S::Welcome, u"Вас приветствует мастер установки Tool", "-NC", u"Отмена"},
      {S::Details, u"Регистрация Tool", "BnC", u"Отмена"},
      {S::PackageCheck, u"Проверка содержимого пакета", "--C", u"Отмена"},
      {S::Extraction, u"Установка Tool", "bnC", u"Отмена"},
      {S::InstallComplete, u"Установка завершена!", "-N-", u"Отмена"},
      {S::Finish, u"Установка завершена!", "--C", u"Закрыть"},
  };
  ASSERT_EQ(view_->stages.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(view_->stages[i].Stage, rows[i].stage);
    EXPECT_EQ(view_->stages[i].Heading, rows[i].heading);
    EXPECT_EQ(Buttons(view_->stages[i]), rows[i].buttons);
    EXPECT_EQ(view_->stages[i].CancelCaption, rows[i].cancel);
  }

  // "Close" on the last page closes without a question; the folder opens any number of times.
  wizard_->btnOpenFolderClick();
  wizard_->btnOpenFolderClick();
  EXPECT_EQ(view_->opened.back(), Folder());
  wizard_->btnCancelClick();
  EXPECT_TRUE(view_->yes_no_questions.empty());
  EXPECT_EQ(view_->closes, 1);
}

TEST_F(WizardTest, WithoutExactlyOneProgramTheWizardGoesStraightToFinish) {
  // Each case pairs the entry names with whether the InstallComplete page is expected. Two
  // programs or none skip it; a single one counts in upper case too.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"a.exe", "b/c.exe"}, false},
      {{"a.txt"}, false},
      {{"SETUP.EXE", "a.txt"}, true},
  };
  for (const auto& [names, runs] : cases) {
    SCOPED_TRACE(names.front());
    Reset();
    OpenPackage("program_name=Tool", Files(names));
    Start();
    wizard_->btnNextClick();  // no details: straight to the package check
    // Accepts either ending, so a wizard that takes the wrong one fails in the comparison below
    // instead of running into the pump's timeout.
    ASSERT_TRUE(view_->PumpUntil([&] {
      return view_->current.Stage == S::InstallComplete || view_->current.Stage == S::Finish;
    }));
    EXPECT_EQ(view_->stages[1].Stage, S::PackageCheck);
    EXPECT_EQ(view_->current.Stage, runs ? S::InstallComplete : S::Finish);
    if (runs) {
      // With the choice switched off, Next leads to the last page without opening the program, so
      // `opened` stays empty in every case.
      wizard_->chkRunInstalledProgramClick(false);
      wizard_->btnNextClick();
      EXPECT_EQ(view_->current.Stage, S::Finish);
    }
    EXPECT_TRUE(view_->opened.empty());
  }
}

TEST_F(WizardTest, FolderChoice) {
  OpenPackage("program_name=Tool", Files({"a.txt"}));
  // Start takes the initial folder from the archive, so clearing it here makes the wizard open
  // with none.
  archive_.DestFolder.clear();
  Start();
  EXPECT_EQ(Buttons(view_->current), "-nC");  // no folder, no way on
  wizard_->btnNextClick();
  EXPECT_EQ(view_->current.Stage, S::Welcome);

  // The script has no browse answer yet, and an empty answer stands for a cancelled dialog; the
  // folder has to stay as it was.
  wizard_->btnBrowseClick();  // cancelled
  EXPECT_EQ(view_->folder, u"");
  EXPECT_EQ(Buttons(view_->current), "-nC");
  const WideString chosen = dir_.PathOf("chosen");
  // The first answer lacks the trailing separator and the second has it. Both have to give the
  // same folder.
  view_->browse_answers = {chosen, chosen + Sep()};
  wizard_->btnBrowseClick();
  EXPECT_EQ(view_->folder, chosen + Sep());
  EXPECT_EQ(Buttons(view_->current), "-NC");
  wizard_->btnBrowseClick();
  EXPECT_EQ(view_->folder, chosen + Sep());  // never a second separator
  EXPECT_EQ(view_->browse_starts.back(), chosen + Sep());
  wizard_->btnNextClick();
  ASSERT_TRUE(WaitForStage(S::Finish));
  EXPECT_EQ(archive_.DestFolder, chosen + Sep());
  EXPECT_TRUE(fs::exists(fs::path(WideToUtf8(chosen)) / "a.txt"));
}

TEST_F(WizardTest, ReinstallQuestionsCancelBackAndAgainWithoutSecondCheck) {
  OpenPackage("program_name=Tool", Files({"one.txt", "two.txt"}));
  Put("one.txt", "old");
  Put("two.txt", "old");
  Start();
  // One answer is enough although both files exist: cancelling at one.txt ends the run before
  // two.txt is asked about.
  view_->confirm_answers = {PromptAnswer::kCancel};
  wizard_->btnNextClick();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(
      view_->confirm_questions,
      (std::vector<WideString>{u"Файл " + Folder() + u"one.txt существует.\r\n\r\nПерезаписать?"}));
  EXPECT_EQ(view_->messages[0].title, u"Setup");
  EXPECT_EQ(view_->messages[0].text, u"Распаковка отменена пользователем.");
  EXPECT_EQ(view_->current.Stage, S::Extraction);
  EXPECT_EQ(Buttons(view_->current), "BnC");
  EXPECT_EQ(view_->item_progress, 0);
  EXPECT_EQ(view_->archive_progress, 0);
  // Once stopped, the line says what was written: nothing, here, and nothing half.
  EXPECT_EQ(view_->file_line,
            u"Записано файлов: 0. Ни один файл не остался записанным наполовину.");
  EXPECT_EQ(Read("one.txt"), "old");
  EXPECT_EQ(wizard_->ExitCode(), 1);

  // Back goes to the welcome page; the check is not repeated and a new run asks anew.
  wizard_->btnBackClick();
  EXPECT_EQ(view_->current.Stage, S::Welcome);
  view_->confirm_answers = {PromptAnswer::kYesToAll};
  // The number of pages shown so far is the index of the next one. That page has to be Extraction
  // rather than PackageCheck, which shows that the check is not run a second time.
  const size_t shown = view_->stages.size();
  wizard_->btnNextClick();
  ASSERT_TRUE(WaitForStage(S::Finish));
  EXPECT_EQ(view_->stages[shown].Stage, S::Extraction);
  // One question from the cancelled run and one from this run: "yes to all" at one.txt covers
  // two.txt as well.
  EXPECT_EQ(view_->confirm_questions.size(), 2u);
  EXPECT_EQ(Read("one.txt"), "data of one.txt");
  EXPECT_EQ(Read("two.txt"), "data of two.txt");
  EXPECT_EQ(requests_, 1);
  EXPECT_EQ(wizard_->ExitCode(), 0);
}

TEST_F(WizardTest, ExtractionErrorKeepsTheStageWithBackEnabled) {
  HandEntry damaged = StoredEntry("damaged.bin", "payload");
  // Flipping one bit guarantees that the stored checksum differs from the right one, while the
  // data itself stays readable.
  damaged.crc ^= 1;
  OpenPackage("program_name=Tool", {damaged, StoredEntry("later.txt", "x")});
  Start();
  view_->confirm_answers = {PromptAnswer::kNo};  // do not keep the damaged entry
  wizard_->btnNextClick();
  ASSERT_TRUE(WaitForMessage());
  EXPECT_EQ(view_->messages[0].title, u"Ошибка");
  // Only the first 13 characters are compared, the word, the space, the five-digit number and the
  // colon, so the wording that follows is free to change.
  EXPECT_EQ(view_->messages[0].text.substr(0, 13), u"Ошибка 11120:");
  EXPECT_EQ(view_->current.Stage, S::Extraction);
  EXPECT_EQ(Buttons(view_->current), "BnC");
  EXPECT_FALSE(fs::exists(Out("later.txt")));
  EXPECT_EQ(wizard_->ExitCode(), 5);
}

TEST_F(WizardTest, PackageCheckFailuresEndTheWizard) {
  struct Case {
    const char* what;
    bool corrupt;
    std::optional<std::string> answer;
    MessageKind kind;
    const char16_t* title;
    const char16_t* text;
    // Each way of ending has its own exit code in these tests: 0 for success, 1 for a cancelled
    // run, 3 for a blocked package, 4 for a damaged payload and 5 for an extraction error.
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"damaged payload", true, std::nullopt, MessageKind::kPlain, u"Ошибка",
       u"Архив повреждён, распаковка невозможна.", 4},
      {"blocked", false, "<r><package_blocked>1</package_blocked></r>", MessageKind::kError,
       u"Ошибка распаковки.", u"Распаковка невозможна по причине повреждения или блокировки Файла.",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // No answer means that the service cannot be reached, which does not stop an installation; the
    // successful tests run that way. In the first case the damage alone has to cause the failure.
    service_answer_ = c.answer;
    OpenPackage("program_name=Tool", Files({"a.txt"}), {}, c.corrupt);
    Start();
    wizard_->btnNextClick();
    ASSERT_TRUE(WaitForMessage());
    EXPECT_EQ(view_->messages[0].kind, c.kind);
    EXPECT_EQ(view_->messages[0].title, c.title);
    EXPECT_EQ(view_->messages[0].text, c.text);
    EXPECT_EQ(view_->closes, 1);
    EXPECT_TRUE(view_->yes_no_questions.empty());  // no close question after a fatal error
    EXPECT_EQ(wizard_->ExitCode(), c.exit_code);
    EXPECT_FALSE(fs::exists(Out()));
    EXPECT_EQ(
        log_.LinesStartingWith("message: "),
        std::vector<std::string>{"message: " + WideToUtf8(c.title) + ": " + WideToUtf8(c.text)});
  }
}

TEST_F(WizardTest, CloseQuestion) {
  OpenPackage("program_name=Tool", Files({"a.txt"}));
  Start();
  view_->yes_no_answers = {false};
  EXPECT_FALSE(wizard_->FormCloseQuery());
  EXPECT_EQ(view_->yes_no_questions, (std::vector<WideString>{u"Выйти из программы установки?"}));
  EXPECT_EQ(view_->current.Stage, S::Welcome);
  EXPECT_EQ(view_->closes, 0);
  view_->yes_no_answers = {true};
  wizard_->btnCancelClick();
  EXPECT_EQ(view_->closes, 1);
  EXPECT_EQ(wizard_->ExitCode(), 1);
  const std::string question = "question: Отмена установки: Выйти из программы установки?";
  // The whole log is compared, so an extra line fails the test too. Closing through the window and
  // through Cancel has to log the same question.
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"page: welcome", question, "answer: no",
                                                    question, "answer: yes"}));
}

TEST_F(WizardTest, ClosingDuringTheCheckStopsItAndExtractsNothing) {
  // Enough data for a hundred progress reports, each followed by a real pause.
  OpenPackage("program_name=Tool", {StoredEntry("big.bin", std::string(20000, 'x'))});
  // Counted on the check's thread and read on this one.
  std::atomic<int> pauses{0};
  // Replaces the sleeper without pauses that OpenPackage installed, so that the check lasts long
  // enough to be interrupted.
  archive_.Container->SetSleeperForTesting([&](std::chrono::milliseconds) {
    ++pauses;
    platform::SleepFor(std::chrono::milliseconds(20));
  });
  Start();
  view_->yes_no_answers = {true};
  view_->on_check_progress = [&] {
    view_->on_check_progress = nullptr;
    wizard_->btnCancelClick();
  };
  wizard_->btnNextClick();
  ASSERT_TRUE(view_->PumpUntil([&] { return view_->closes > 0; }));
  wizard_.reset();  // waits for the check's thread
  // A check that ran to its end would pause about a hundred times, so fewer than fifty shows that
  // it was stopped early. The count is final here because the thread has ended.
  EXPECT_LT(pauses, 50);
  EXPECT_FALSE(fs::exists(Out()));
  EXPECT_TRUE(view_->messages.empty());
}

TEST_F(WizardTest, ClosingDuringExtractionCancelsAndClosesOnceTheWorkerHasEnded) {
  std::vector<std::string> names;
  // Enough files that many are still to come when the first log line triggers the close request.
  for (int i = 0; i < 300; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  OpenPackage("program_name=Tool", Files(names));
  Start();
  view_->yes_no_answers = {true};
  // Starts as true so that the test also fails if the callback never runs.
  bool query_result = true;
  view_->on_log_line = [&] {
    view_->on_log_line = nullptr;
    query_result = wizard_->FormCloseQuery();
  };
  wizard_->btnNextClick();
  ASSERT_TRUE(view_->PumpUntil([&] { return view_->closes > 0; }));
  EXPECT_FALSE(query_result);  // not at once: only when the worker has ended
  EXPECT_TRUE(view_->messages.empty());
  EXPECT_EQ(wizard_->ExitCode(), 1);
  size_t extracted = 0;
  for (const auto& entry : fs::directory_iterator(Out())) {
    EXPECT_EQ(entry.path().extension(), ".txt");  // nothing half-written under another name
    ++extracted;
  }
  EXPECT_LT(extracted, names.size());
}

TEST_F(WizardTest, AnExtractionEndingUnderTheCloseQuestionWaitsForTheAnswer) {
  OpenPackage("program_name=Tool", Files({"a.txt", "b.txt"}));
  Start();
  // The user decides to stay, so the extraction has to finish as if nothing had been asked.
  view_->yes_no_answers = {false};
  // Starts with a stage that is not the expected one, so a question that was never asked fails the
  // comparison below.
  WizardStage under_question = S::Welcome;
  view_->while_asking = [&] {
    // The worker ends while the question is open; nothing may change under it.
    view_->PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    under_question = view_->current.Stage;
  };
  view_->on_log_line = [&] {
    view_->on_log_line = nullptr;
    EXPECT_FALSE(wizard_->FormCloseQuery());
  };
  wizard_->btnNextClick();
  ASSERT_TRUE(WaitForStage(S::Finish));
  EXPECT_EQ(under_question, S::Extraction);
  EXPECT_EQ(view_->closes, 0);
}

TEST_F(WizardTest, OpeningThePackageRunsOffTheViewThreadAndIgnoresInput) {
  OpenPackage("program_name=Tool", Files({"a.txt"}));
  // The gate has to be closed before the check can send its request; otherwise the answer might
  // come before the test looks.
  HoldService();
  Start();
  wizard_->btnNextClick();
  // The request has been counted but not answered, so from here until ReleaseService the check is
  // known to be under way.
  ASSERT_TRUE(view_->PumpUntil([&] { return requests_ == 1; }));
  // The view's thread is free: posted work runs while the service has not answered.
  bool ran = false;
  view_->Post([&] { ran = true; });
  ASSERT_TRUE(view_->PumpUntil([&] { return ran; }));
  EXPECT_TRUE(view_->overlay);
  EXPECT_TRUE(view_->busy);
  wizard_->btnNextClick();
  wizard_->btnBrowseClick();
  // Only the welcome page has been shown: the clicks were ignored, and the PackageCheck page
  // appears only after the service has answered.
  EXPECT_EQ(view_->stages.size(), 1u);
  EXPECT_TRUE(view_->browse_starts.empty());
  ReleaseService();
  ASSERT_TRUE(WaitForStage(S::Finish));
  EXPECT_FALSE(view_->overlay);
  EXPECT_EQ(view_->stages[1].Stage, S::PackageCheck);
}

TEST_F(WizardTest, DetailsFields) {
  struct Case {
    const char* what;
    std::string config;
    std::string language;
    std::vector<size_t> shown;
  };
  // Labels are split at ';' and keep their position, so "Имя;;Почта" fills fields 0 and 2, not 0
  // and 1. Russian reads its own key and English the one without a suffix, with no fallback to the
  // Russian labels.
  const std::vector<Case> cases = {
      {"middle piece empty", "details_labels_ru=Имя;;Почта", "ru", {0, 2}},
      {"only five of six", "details_labels_ru=a;b;c;d;e;f", "ru", {0, 1, 2, 3, 4}},
      {"blanks and separators only", "details_labels_ru= ; ;\t", "ru", {}},
      {"other languages", "details_labels_ru=Имя\r\ndetails_labels=Name; E-mail", "en", {0, 1}},
      {"other languages, none configured", "details_labels_ru=Имя", "en", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    gLanguages.SetCurrentCode(c.language);
    OpenPackage("program_name=Tool\r\n" + c.config, Files({"a.txt"}));
    Start();
    std::vector<size_t> shown;
    for (size_t i = 0; i < kDetailFieldCount; ++i) {
      if (view_->detail_labels[i]) shown.push_back(i);
    }
    EXPECT_EQ(shown, c.shown);
    if (c.language == "en" && !shown.empty()) {
      // The blank after the ';' belongs to the label: pieces are not trimmed.
      EXPECT_EQ(*view_->detail_labels[1], u" E-mail");
    }
    wizard_->btnNextClick();
    if (shown.empty()) {
      // Asked of the wizard itself, because nothing has been pumped since the click and the view
      // still shows the welcome page.
      EXPECT_EQ(wizard_->Stage(), S::PackageCheck);  // the details stage is skipped
    } else {
      EXPECT_EQ(view_->current.Stage, S::Details);
      EXPECT_EQ(Buttons(view_->current), "BnC");
      for (size_t index : shown) wizard_->RegDataChange(index, u" ");  // blanks count as filled
      EXPECT_EQ(Buttons(view_->current), "BNC");
      // Emptying a single shown field is enough to disable Next again.
      wizard_->RegDataChange(shown.back(), u"");
      EXPECT_EQ(Buttons(view_->current), "BnC");
      wizard_->btnBackClick();
      EXPECT_EQ(view_->current.Stage, S::Welcome);
    }
  }
}

TEST_F(WizardTest, TheAppearanceSettingReachesTheView) {
  // The value has to match exactly, including its case. "Light" and "darker" fall back to
  // kDynamic, as a missing setting does.
  const struct {
    const char* config;
    Appearance wanted;
  } cases[] = {{"program_name=Tool", Appearance::kDynamic},
               {"program_name=Tool\r\nappearance=dark", Appearance::kDark},
               {"program_name=Tool\r\nappearance=light", Appearance::kLight},
               {"program_name=Tool\r\nappearance=Light", Appearance::kDynamic},
               {"program_name=Tool\r\nappearance=dynamic", Appearance::kDynamic},
               {"program_name=Tool\r\nappearance=darker", Appearance::kDynamic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    Reset();
    OpenPackage(c.config, Files({"readme.txt"}));
    Start();
    EXPECT_EQ(view_->appearance, std::optional<Appearance>(c.wanted));
  }
}

TEST_F(WizardTest, DescriptionChoice) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> blocks;
    std::string config;
    bool rtf;
    WideString text;
  };
  const std::string rtf = "{\\rtf1\\ansi Hello}";
  // The cases follow the order of precedence: the block of the current language, then the
  // `description` setting, then the built-in text with the program's name. Whether a block is RTF
  // is told from its content, and `Text` stays empty for RTF.
  const std::vector<Case> cases = {
      {"RTF block of the language", {{"desc_ru", rtf}}, "description=setting", true, u""},
      {"plain block", {{"desc_ru", "Просто текст"}}, "description=setting", false, u"Просто текст"},
      {"other language's block only", {{"desc_en", rtf}}, "description=setting", false, u"setting"},
      {"neither block nor setting",
       {},
       "archive_id=1",
       false,
       u"Программа установит Tool на Ваш компьютер.\r\n\r\nРекомендуется закрыть все прочие "
       u"приложения перед тем, как продолжить.\r\n\r\nНажмите \"Далее\" чтобы продолжить, или "
       u"\"Отмена\" чтобы выйти из программы установки."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    OpenPackage("program_name=Tool\r\n" + c.config, Files({"a.txt"}), c.blocks);
    Start();
    ASSERT_TRUE(view_->description);
    EXPECT_EQ(view_->description->IsRtf, c.rtf);
    if (c.rtf) {
      EXPECT_EQ(view_->description->Rtf, rtf);
    }
    EXPECT_EQ(view_->description->Text, c.text);
  }
}

// A bitmap file of width x height at `bits` per pixel, rows top-down when `top_down`.
std::string Bitmap(int width, int height, int bits, bool top_down = false) {
  // Up to 8 bits per pixel the file carries a palette with one entry per possible value, 256 at 8
  // bits; deeper formats have none.
  const int colours = bits <= 8 ? 1 << bits : 0;
  // Rows are padded to a multiple of four bytes. A row of 7 pixels at 24 bits needs 21 bytes: (168
  // + 31) / 32 is 6, times 4 gives 24.
  const int stride = (width * bits + 31) / 32 * 4;
  // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per palette
  // entry: offset 54 at 24 bits, 1078 at 8 bits.
  const int pixels_at = 14 + 40 + 4 * colours;
  std::string out = "BM" + fixtures::Le32(static_cast<uint32_t>(pixels_at + stride * height)) +
                    fixtures::Le32(0) + fixtures::Le32(static_cast<uint32_t>(pixels_at));
  // The fields of the info header in file order. A negative height marks rows stored from the top
  // down; the cast keeps its two's complement bits.
  out += fixtures::Le32(40) + fixtures::Le32(static_cast<uint32_t>(width)) +
         fixtures::Le32(static_cast<uint32_t>(top_down ? -height : height)) + fixtures::Le16(1) +
         fixtures::Le16(static_cast<uint16_t>(bits)) + fixtures::Le32(0) +
         fixtures::Le32(static_cast<uint32_t>(stride * height)) + fixtures::Le32(0) +
         fixtures::Le32(0) + fixtures::Le32(0) + fixtures::Le32(0);
  out += std::string(4 * static_cast<size_t>(colours), '\x7f');
  out += std::string(static_cast<size_t>(stride * height), '\x55');
  return out;
}

TEST(LogoTest, BitmapsThatCanBeDrawnAndThoseThatCannot) {
  for (const int bits : {1, 4, 8, 16, 24, 32}) {
    for (const bool top_down : {false, true}) {
      SCOPED_TRACE(bits);
      const auto dib = ReadBitmapFile(Bitmap(7, 5, bits, top_down));
      ASSERT_TRUE(dib);
      EXPECT_EQ(dib->Info.Width, 7);
      EXPECT_EQ(dib->Info.Height, 5);
      EXPECT_EQ(dib->Info.TopDown, top_down);
      // The packed form reads back as the same picture, as a resource would hold it.
      const auto again = ReadDib(dib->Bytes);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->Bytes, dib->Bytes);
    }
  }
  const std::string good = Bitmap(8, 8, 24);
  // Each broken file changes just one thing in a good one, so it can be refused for that reason
  // only. The offsets are 14 for the file header plus the field's place in the info header.
  std::string rle = good;
  rle[14 + 16] = 1;  // BI_RLE8
  std::string two_bits = Bitmap(8, 8, 8);
  two_bits[14 + 14] = 2;
  std::string huge = good;
  // Overwrites width and height together. At 24 bits these sizes ask for 90000 x 30000 = 2.7
  // billion bytes, more than a signed 32-bit number holds, while the file has 192 bytes of pixels.
  huge.replace(14 + 4, 8, fixtures::Le32(30000) + fixtures::Le32(30000));
  const std::vector<std::pair<const char*, std::string>> bad = {
      {"empty", ""},
      {"not a bitmap", "GIF89a........................................................"},
      {"pixels cut short", good.substr(0, good.size() - 1)},
      {"header cut short", good.substr(0, 30)},
      {"run-length compressed", rle},
      {"two bits per pixel", two_bits},
      {"sizes larger than the data", huge},
  };
  for (const auto& [what, bytes] : bad) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(ReadBitmapFile(bytes));
  }
}

// The picture's byte `i` of the row `y` from the top, in PatternBitmap.
char PatternByte(uint32_t y, uint32_t i) { return static_cast<char>((y * 7 + i * 13) & 0xFF); }

// A bitmap file whose every row differs, so that a test can tell which rows and columns a
// reader kept.
std::string PatternBitmap(int width, int height, int bits, bool top_down) {
  std::string file = Bitmap(width, height, bits, top_down);
  const uint32_t stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
  // The pixels are the tail of the file, so their start follows from the file's size without
  // counting headers and palette again.
  const size_t pixels_at = file.size() - size_t{stride} * static_cast<uint32_t>(height);
  for (uint32_t row = 0; row < static_cast<uint32_t>(height); ++row) {
    // A bottom-up file begins with the picture's lowest row: with a height of 900, row 0 of the
    // file is row 899 from the top.
    const uint32_t y = top_down ? row : static_cast<uint32_t>(height) - 1 - row;
    for (uint32_t i = 0; i < stride; ++i) file[pixels_at + row * stride + i] = PatternByte(y, i);
  }
  return file;
}

// A large picture keeps only what the logo column shows, its top-left 600 x 800 pixels, in its
// own row order; a smaller one keeps all of it.
TEST(LogoTest, OnlyTheShownPartOfAPictureIsKept) {
  struct Case {
    int width, height, bits, kept_width, kept_height;
  };
  // The cases cut both sides, only the width, only the height, or nothing: 600 x 800 is the
  // largest size that is kept whole.
  const Case cases[] = {{1000, 900, 8, 600, 800},   {601, 2000, 24, 600, 800},
                        {4000, 300, 1, 600, 300},   {500, 801, 4, 500, 800},
                        {7000, 1000, 32, 600, 800}, {600, 800, 16, 600, 800}};
  for (const Case& c : cases) {
    for (const bool top_down : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                   std::to_string(c.bits) + (top_down ? " top-down" : " bottom-up"));
      const auto dib = ReadBitmapFile(PatternBitmap(c.width, c.height, c.bits, top_down));
      ASSERT_TRUE(dib);
      EXPECT_EQ(dib->Info.Width, c.kept_width);
      EXPECT_EQ(dib->Info.Height, c.kept_height);
      EXPECT_EQ(dib->Info.TopDown, top_down);
      // The stride of the kept picture, not of the source. For 600 pixels at 1 bit it is 76 bytes
      // although the pixels fill only 75; the last byte is compared with the source row as well.
      const uint32_t stride = (static_cast<uint32_t>(c.kept_width) * c.bits + 31) / 32 * 4;
      const uint32_t rows = static_cast<uint32_t>(c.kept_height);
      // Guards the subtraction below, which would wrap around if the kept data were shorter than
      // its rows.
      ASSERT_GE(dib->Bytes.size(), size_t{stride} * rows);
      const size_t pixels_at = dib->Bytes.size() - size_t{stride} * rows;
      for (uint32_t row = 0; row < rows; ++row) {
        // Numbered within the kept picture. For a bottom-up source of 900 rows the first kept row
        // has to be row 799 from the top, so the file's first 100 rows are the ones dropped.
        const uint32_t y = top_down ? row : rows - 1 - row;
        for (uint32_t i = 0; i < stride; ++i) {
          // Stops at the first wrong byte; a picture kept at 600 x 800 and 32 bits has 1.92
          // million of them to report.
          ASSERT_EQ(dib->Bytes[pixels_at + row * stride + i], PatternByte(y, i))
              << "row " << row << ", byte " << i;
        }
      }
      // What is kept is a picture of its own, as a resource would hold it.
      const auto again = ReadDib(dib->Bytes);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->Bytes, dib->Bytes);
    }
  }
}

TEST_F(WizardTest, LogoSizesTheWindow) {
  struct Case {
    const char* what;
    std::optional<std::string> block;
    bool built_in;
    int column_width, column_height, client_width, client_height;
  };
  // The logo column is never smaller than 163 x 314 nor larger than 600 x 800 here, and the window
  // adds 332 to its width and 44 to its height. A logo of 300 x 400 thus gives a window of 632 x
  // 444.
  const std::vector<Case> cases = {
      {"no logo block", std::nullopt, true, 163, 314, 495, 358},
      {"small logo", Bitmap(100, 100, 24), false, 163, 314, 495, 358},
      {"large logo", Bitmap(1000, 1000, 8), false, 600, 800, 932, 844},
      {"in between", Bitmap(300, 400, 32, true), false, 300, 400, 632, 444},
      {"not a bitmap", std::string("not a bitmap"), true, 163, 314, 495, 358},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    std::vector<std::pair<std::string, std::string>> blocks;
    if (c.block) blocks.emplace_back("logo", *c.block);
    OpenPackage("program_name=Tool", Files({"a.txt"}), blocks);
    Start();
    ASSERT_TRUE(view_->logo);
    const LogoLayout& layout = view_->logo->Layout;
    // An empty picture tells the view to use the built-in one; a block that cannot be read as a
    // bitmap ends up the same way as no block.
    EXPECT_EQ(view_->logo->Picture.Bytes.empty(), c.built_in);
    EXPECT_EQ(layout.LogoWidth, c.column_width);
    EXPECT_EQ(layout.LogoHeight, c.column_height);
    EXPECT_EQ(layout.ClientWidth, c.client_width);
    EXPECT_EQ(layout.ClientHeight, c.client_height);
    EXPECT_EQ(layout.BaseLeft, c.column_width);
    EXPECT_EQ(layout.BaseHeight, c.column_height);
    EXPECT_EQ(layout.DelimTop, c.column_height);
    EXPECT_EQ(layout.ButtonsTop, c.column_height + 12);
  }
}

TEST_F(WizardTest, TextsComeFromThePackByTag) {
  ASSERT_TRUE(gLanguages.LoadPack(
      "<p><lang langid=\"en\" langname=\"English\" engname=\"English\">"
      "<str id=\"100045\">Next</str><str id=\"24\">Setup - %s</str>"
      "<str id=\"100100\">never</str><str id=\"23\">Welcome to %s</str></lang></p>"));
  // SetUp chose Russian, and the texts are filled in when the form is created, so the language has
  // to change before Start.
  gLanguages.SetCurrentCode("en");
  OpenPackage("program_name=Tool", Files({"a.txt"}));
  Start();
  EXPECT_EQ(view_->caption, u"Setup - Tool");
  EXPECT_EQ(view_->current.Heading, u"Welcome to Tool");
  EXPECT_EQ(view_->elements[1].text, u"Next");
  EXPECT_EQ(view_->elements[0].text, u"Назад");    // not in the pack: the designed text stays
  EXPECT_EQ(view_->elements[4].text, u"a bevel");  // not a kind with text
}

TEST_F(WizardTest, ComplaintPageOpensWithTheArchiveNumber) {
  OpenPackage("program_name=Tool\r\narchive_id=4711", Files({"a.txt"}));
  Start();
  // Still on the welcome page, where the button must have no effect.
  wizard_->btnDoAbuseClick();  // not on the last page: nothing
  EXPECT_TRUE(view_->opened.empty());
  wizard_->btnNextClick();
  ASSERT_TRUE(WaitForStage(S::Finish));
  wizard_->btnDoAbuseClick();
  ASSERT_EQ(view_->opened.size(), 1u);
  EXPECT_EQ(WideToUtf8(view_->opened[0]), archive_.ComplaintUrl());
  // The address ends with the configured `archive_id`, whose four digits are compared here on
  // their own, so the test does not rest on ComplaintUrl alone.
  EXPECT_EQ(WideToUtf8(view_->opened[0]).substr(WideToUtf8(view_->opened[0]).size() - 4), "4711");
  EXPECT_EQ(view_->current.Stage, S::Finish);
}

}  // namespace
}  // namespace sfx
