/*
 * Runs the extraction thread on small archives built in memory and checks the files it leaves, its
 * result code, its log and its calls to the user interface. The worker hands those calls to a
 * queue, and the test's own thread serves that queue in Wait until ExtractionFinished has run.
 * ScriptedCaller answers the questions from a list and notes every call, so a test sets the
 * answers first, starts the thread, waits, and only then looks at the results. Texts are compared
 * with the built-in Russian ones, so no language pack may be loaded.
 */
#include "setup/extract_thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "localization/languages.h"
#include "platform/threads.h"
#include "setup/caller_queue.h"
#include "support/package_builder.h"
#include "support/recording_log.h"
#include "zip/zip_test_support.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;
using zip::testing::BuildArchive;
using zip::testing::HandEntry;
using zip::testing::StoredEntry;

// A caller whose thread serves the worker's calls and answers questions from a list.
class ScriptedCaller final : public TExtractCaller {
 public:
  std::vector<PromptAnswer> answers;  // in order; kCancel once they run out
  std::vector<std::string> log;       // "start 1/3 a.txt", "ask <text>", "finished cancelled"
  int finished_calls = 0;
  // Taken when the object is made, so it has to be made in the thread that later calls Wait.
  uint64_t caller_thread = platform::CurrentThreadId();
  bool all_calls_in_caller_thread = true;

  // The worker calls this; the work itself runs in the thread that is in Wait. The lists and
  // counters here have no lock and depend on that.
  void Synchronize(FunctionRef<void()> work) override { queue_.Synchronize(work); }
  void ShowProgress(const ExtractProgressInfo& info) override {
    Note();
    // One report can name several started entries, and each gets its own line.
    for (const auto& entry : info.started) {
      log.push_back("start " + std::to_string(entry.ordinal) + "/" +
                    std::to_string(info.total_entries) + " " + WideToUtf8(entry.name));
    }
  }
  PromptAnswer AskUser(const WideString& text, unsigned buttons, ExtractQuestion) override {
    Note();
    EXPECT_EQ(buttons, kOverwriteButtons);
    log.push_back("ask " + WideToUtf8(text));
    // A question the test did not expect cancels the extraction, so the test fails on its results
    // and does not wait for an answer.
    if (asked_ >= answers.size()) return PromptAnswer::kCancel;
    return answers[asked_++];
  }
  void ExtractionFinished(bool cancelled) override {
    Note();
    // This count is what ends Wait.
    ++finished_calls;
    log.push_back(cancelled ? "finished cancelled" : "finished");
  }

  // Needed before a second extraction with the same caller: with the old finished_calls Wait would
  // return at once, before the new thread is done.
  void Reset(std::vector<PromptAnswer> new_answers) {
    answers = std::move(new_answers);
    asked_ = 0;
    log.clear();
    finished_calls = 0;
  }

  // Serves the worker until ExtractionFinished has run.
  void Wait() {
    queue_.Serve([this] { return finished_calls > 0; }, [] {});
  }

 private:
  // Once false it stays false, so a single call from a wrong thread is still seen at the end.
  void Note() { all_calls_in_caller_thread &= platform::CurrentThreadId() == caller_thread; }
  CallerQueue queue_;
  size_t asked_ = 0;
};

class ExtractThreadTest : public ::testing::Test {
 protected:
  // A pack left by another test would change the wording of questions and errors.
  void SetUp() override { gLanguages.Clear(); }

  // Runs one extraction of `entries` into <scratch>/out, with the archive stored after 100
  // bytes of other data, as in a package.
  std::unique_ptr<TExtractThread> Run(const std::vector<HandEntry>& entries) {
    const std::string archive = BuildArchive(entries);
    const WideString package = scratch_.Write("package.exe", std::string(100, 'S') + archive);
    // The extent starts behind the 100 filler bytes; the archive's own offsets count from there,
    // not from the start of the file.
    ExtractSource source{package, zip::ZipExtent{100, static_cast<int64_t>(archive.size())}};
    // The thread keeps using caller_ and log_, which belong to the fixture and so outlive the
    // pointer handed back. The interval of 0 is there so that no entry's start goes unreported for
    // coming too soon after the last.
    auto thread =
        std::make_unique<TExtractThread>(source, scratch_.PathOf("out"), "", caller_, log_,
                                         /*progress_interval_ms=*/0);
    caller_.Wait();
    return thread;
  }
  fs::path Out() const { return fs::path(WideToUtf8(scratch_.PathOf("out"))); }
  void Put(const std::string& name, const std::string& bytes) {
    fs::create_directories(Out());
    std::ofstream(Out() / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Out() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The built-in question with the full path, in the form in which ScriptedCaller logs it.
  std::string Question(const std::string& name) const {
    return "ask Файл " + (Out() / name).string() + " существует.\r\n\r\nПерезаписать?";
  }

  fixtures::ScratchDir scratch_;
  ScriptedCaller caller_;
  fixtures::RecordingLog log_;
};

TEST_F(ExtractThreadTest, EmptyFolderAsksNothingAndReportsEveryEntryInTheCallerThread) {
  auto thread = Run({StoredEntry("a.txt", "a"), StoredEntry("b/c.txt", "c"), StoredEntry("d", "")});
  EXPECT_EQ(thread->ResultCode(), 0);
  EXPECT_FALSE(thread->Cancelled());
  EXPECT_EQ(caller_.log, (std::vector<std::string>{"start 1/3 a.txt", "start 2/3 b/c.txt",
                                                   "start 3/3 d", "finished"}));
  EXPECT_EQ(caller_.finished_calls, 1);
  EXPECT_TRUE(caller_.all_calls_in_caller_thread);
  EXPECT_EQ(Read("b/c.txt"), "c");
}

// An answer "to all" is remembered, so the second file is settled without a question; a plain yes
// or no holds for one file only, and two questions follow. A cancel leaves both old files in
// place.
TEST_F(ExtractThreadTest, OverwriteAnswersAndTheirRememberedPolicies) {
  const struct {
    std::vector<PromptAnswer> answers;
    int questions;
    const char* first;
    const char* second;
    bool cancelled;
  } cases[] = {
      {{PromptAnswer::kYesToAll}, 1, "new1", "new2", false},
      {{PromptAnswer::kNoToAll}, 1, "old1", "old2", false},
      {{PromptAnswer::kNo, PromptAnswer::kYes}, 2, "old1", "new2", false},
      {{PromptAnswer::kCancel}, 1, "old1", "old2", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.questions);
    caller_.Reset(test.answers);
    // Written anew in each round, since the round before may have replaced them.
    Put("one.txt", "old1");
    Put("two.txt", "old2");
    auto thread = Run({StoredEntry("one.txt", "new1"), StoredEntry("two.txt", "new2")});
    int asked = 0;
    // rfind with position 0 tests for the prefix, and each match adds one.
    for (const std::string& line : caller_.log) asked += line.rfind("ask ", 0) == 0;
    EXPECT_EQ(asked, test.questions);
    EXPECT_EQ(caller_.log[1], Question("one.txt"));  // after the first entry's start
    EXPECT_EQ(Read("one.txt"), test.first);
    EXPECT_EQ(Read("two.txt"), test.second);
    EXPECT_EQ(thread->Cancelled(), test.cancelled);
    EXPECT_EQ(thread->ResultCode(), 0);  // a cancel is not an error
    EXPECT_EQ(caller_.log.back(), test.cancelled ? "finished cancelled" : "finished");
  }
}

TEST_F(ExtractThreadTest, SkippedEntryStopsWithItsCodeAndMessage) {
  HandEntry damaged = StoredEntry("damaged.bin", "payload");
  // One flipped bit makes the recorded checksum disagree with the intact data.
  damaged.crc ^= 1;
  // Answers the question about the damaged entry. No stops the extraction there, so later.txt is
  // never written and the entry's own code becomes the result.
  caller_.answers = {PromptAnswer::kNo};
  auto thread = Run({damaged, StoredEntry("later.txt", "x")});
  EXPECT_EQ(thread->ResultCode(), 11120);
  EXPECT_FALSE(thread->Cancelled());
  EXPECT_NE(thread->ErrorText().find("CRC-32 mismatch"), std::string::npos) << thread->ErrorText();
  EXPECT_FALSE(fs::exists(Out() / "damaged.bin"));
  EXPECT_FALSE(fs::exists(Out() / "later.txt"));
  // Without a pack there is no text for the code, so the message is made from the number and the
  // engine's text.
  EXPECT_EQ(WideToUtf8(ComposeExtractionError(thread->Result())),
            "Ошибка 11120: \"" + thread->ErrorText() + "\"");
}

TEST_F(ExtractThreadTest, LogTellsWhatBecameOfEveryFileAndEveryAnswer) {
  HandEntry damaged = StoredEntry("damaged.bin", "payload");
  damaged.crc ^= 1;
  Put("one.txt", "old1");
  Put("two.txt", "old2");
  // The first two answers are for the existing files, the third is for the damaged entry. The
  // first run uses none of them, because the refused name ends it before any question.
  caller_.answers = {PromptAnswer::kNo, PromptAnswer::kYes, PromptAnswer::kNo};
  auto thread = Run({StoredEntry("one.txt", "new1"), StoredEntry("two.txt", "new2"),
                     StoredEntry("three.txt", "three"), damaged, StoredEntry("../up.txt", "x")});
  // A refused name is reported before anything is written or asked, and it stops the
  // extraction.
  EXPECT_EQ(log_.Lines(),
            (std::vector<std::string>{
                "extraction: 5 entries into " + WideToUtf8(scratch_.PathOf("out")),
                "refused: ../up.txt: the entry's name would place it outside the destination "
                "folder (error 11301)",
                "extraction: failed with error 11301 (" + thread->ErrorText() +
                    "); files written: 0, kept: 0"}))
      << log_.Text();

  // Without the refused name: questions, answers, a kept, a replaced, a new and a failed file.
  log_.Clear();
  // The first run wrote nothing, so one.txt and two.txt still hold their old bytes and need not be
  // put back.
  caller_.Reset({PromptAnswer::kNo, PromptAnswer::kYes, PromptAnswer::kNo});
  thread = Run({StoredEntry("one.txt", "new1"), StoredEntry("two.txt", "new2"),
                StoredEntry("three.txt", "three"), damaged});
  std::vector<std::string> questions;
  for (const std::string& line : caller_.log) {
    // Drops "ask " and adds the log's own prefix, so the log must repeat each question exactly as
    // the user saw it.
    if (line.rfind("ask ", 0) == 0) questions.push_back("question: " + line.substr(4));
  }
  ASSERT_EQ(questions.size(), 3u);
  // The separator is a wide character on Windows, hence the cast.
  const std::string out = Out().string() + static_cast<char>(fs::path::preferred_separator);
  // The files settled before the failure still get their names once it has stopped the
  // extraction, and are logged then.
  EXPECT_EQ(log_.Lines(),
            (std::vector<std::string>{
                "extraction: 4 entries into " + WideToUtf8(scratch_.PathOf("out")), questions[0],
                "answer: no", "kept: " + out + "one.txt (the existing file was not replaced)",
                questions[1], "answer: yes", questions[2], "answer: no",
                "failed: " + out + "damaged.bin: CRC-32 mismatch: the entry's data is damaged " +
                    "(error 11120): " + thread->ErrorText(),
                "replaced: " + out + "two.txt (4 bytes)", "written: " + out + "three.txt (5 bytes)",
                "extraction: failed with error 11120 (" + thread->ErrorText() +
                    "); files written: 2, kept: 1"}))
      << log_.Text();
  // Both outcomes survive the failure: the kept file is unchanged and the replaced one has its new
  // bytes. The log's "written: 2" counts two.txt and three.txt.
  EXPECT_EQ(Read("one.txt"), "old1");
  EXPECT_EQ(Read("two.txt"), "new2");
}

TEST_F(ExtractThreadTest, UnreadableArchiveEndsWithTheReadersCode) {
  const WideString package = scratch_.Write("package.exe", "not an archive at all");
  TExtractThread thread({package, {}}, scratch_.PathOf("out"), "", caller_);
  caller_.Wait();
  EXPECT_EQ(thread.ResultCode(), 11002);
  // The destination folder is not created either if the archive cannot be read.
  EXPECT_FALSE(fs::exists(Out()));
}

TEST_F(ExtractThreadTest, TerminateEndsAsCancelled) {
  std::vector<HandEntry> entries;
  for (int i = 0; i < 200; ++i) entries.push_back(StoredEntry("f" + std::to_string(i), "x"));
  const std::string archive = BuildArchive(entries);
  const WideString package = scratch_.Write("package.exe", archive);
  TExtractThread thread({package, {}}, scratch_.PathOf("out"), "", caller_);
  // Comes before Wait, so ExtractionFinished, which needs the queue to be served, cannot have run
  // yet. The 200 entries leave the worker something to stop.
  thread.Terminate();
  caller_.Wait();
  EXPECT_TRUE(thread.Cancelled());
  EXPECT_EQ(thread.ResultCode(), 0);
}

// A text in the pack for the code wins, and the engine's message is then dropped. Without one, a
// message is shown together with its code, and an empty message leaves only "Unexpected error" and
// the number.
TEST(ComposeExtractionErrorTest, PackTextThenUnexpectedThenCodeWithEngineText) {
  gLanguages.Clear();
  ASSERT_TRUE(gLanguages.LoadPack(
      "<languages><lang langid=\"ru\"><str id=\"11111\">Неверный пароль</str></lang></languages>"));
  gLanguages.SetCurrentCode("ru");
  const auto failure = [](int32_t code, std::string message) {
    return Status(static_cast<StatusCode>(code), std::move(message));
  };
  EXPECT_EQ(ComposeExtractionError(failure(11111, "wrong password")), u"Неверный пароль");
  EXPECT_EQ(ComposeExtractionError(failure(-1, "")), u"Unexpected error -1");
  EXPECT_EQ(ComposeExtractionError(failure(12345, "")), u"Unexpected error 12345");
  EXPECT_EQ(ComposeExtractionError(failure(11120, "CRC-32 mismatch")),
            u"Ошибка 11120: \"CRC-32 mismatch\"");
  // This test has no fixture to tidy up after it, and gLanguages is shared with the other tests.
  gLanguages.Clear();
}

}  // namespace
}  // namespace sfx
