// A wizard view for tests: it records what the wizard shows, answers its questions from a
// script, and runs the work that other threads hand to the view when the test pumps it.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "wizard/wizard_view.h"

#include "platform/threads.h"

namespace sfx::testing {

class ScriptedView final : public WizardView, private LocalizableForm {
 public:
  ScriptedView();

  // --- What the wizard showed --------------------------------------------------------------
  std::vector<WizardState> stages;  // every ShowStage, in order
  WizardState current;              // the latest state, with later button changes applied
  WideString caption;
  WideString folder;
  std::optional<Appearance> appearance;
  std::optional<Logo> logo;
  std::optional<DescriptionContent> description;
  std::array<std::optional<WideString>, kDetailFieldCount> detail_labels;
  bool busy = false;
  bool overlay = false;
  bool pages_enabled = true;
  int check_progress = 0;
  WideString file_line;
  int item_progress = 0;
  int archive_progress = 0;
  std::pair<uint64_t, uint64_t> transferred;  // bytes done, in all
  std::vector<WideString> log_lines;
  struct Message {
    MessageKind kind;
    WideString title;
    WideString text;
  };
  std::vector<Message> messages;
  std::vector<WideString> confirm_questions;
  std::vector<WideString> yes_no_questions;
  std::vector<WideString> browse_starts;
  std::vector<WideString> opened;  // ShellOpen targets
  int closes = 0;

  // The texts of the elements with a Tag, as the window holds them (kind, Tag, text).
  struct Element {
    ComponentKind kind;
    int tag;
    WideString text;
  };
  std::vector<Element> elements;

  // --- The script ------------------------------------------------------------------------------
  std::deque<bool> yes_no_answers;           // false once they run out
  std::deque<PromptAnswer> confirm_answers;  // kCancel once they run out
  std::deque<WideString> browse_answers;     // empty (cancelled) once they run out
  // Runs while a question is open, as a window's modal loop would run other work meanwhile.
  std::function<void()> while_asking;
  // Run after each new log line and each check progress (the user acting meanwhile).
  std::function<void()> on_log_line;
  std::function<void()> on_check_progress;

  // --- Pumping -----------------------------------------------------------------------------------
  // Runs work handed over by other threads, on the calling thread, until `until()` holds. False
  // when it does not hold within `timeout`.
  bool PumpUntil(const std::function<bool()>& until,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool closed() const;

  // --- WizardView -------------------------------------------------------------------------------
  LocalizableForm& Form() override { return *this; }
  void SetCaption(const WideString& text) override { caption = text; }
  void SetLogo(const Logo& value) override { logo = value; }
  void SetDescription(const DescriptionContent& value) override { description = value; }
  void ShowDetailField(size_t index, const WideString& label) override {
    detail_labels.at(index) = label;
  }
  void SetFolder(const WideString& value) override { folder = value; }
  void SetAppearance(Appearance value) override { appearance = value; }
  void ShowStage(const WizardState& state) override;
  void SetButtonEnabled(WizardButton button, bool enabled) override;
  void SetPagesEnabled(bool enabled) override { pages_enabled = enabled; }
  void SetBusy(bool value) override { busy = value; }
  void ShowCheckOverlay(bool shown) override { overlay = shown; }
  void SetCheckProgress(int percent) override {
    check_progress = percent;
    if (on_check_progress) on_check_progress();
  }
  void SetFileLine(const WideString& text) override { file_line = text; }
  void SetItemProgress(int percent) override { item_progress = percent; }
  void SetArchiveProgress(int percent) override { archive_progress = percent; }
  void SetTransferred(uint64_t done, uint64_t total) override { transferred = {done, total}; }
  void AddLogLine(const WideString& line) override;
  void ShowMessage(MessageKind kind, const WideString& title, const WideString& text) override;
  bool AskYesNo(const WideString& title, const WideString& text) override;
  PromptAnswer AskConfirm(const WideString& text, unsigned buttons) override;
  WideString BrowseForFolder(const WideString& title, const WideString& initial) override;
  void ShellOpen(const WideString& target) override { opened.push_back(target); }
  void Close() override;
  void Post(std::function<void()> work) override;
  void Synchronize(FunctionRef<void()> work) override;

 private:
  // LocalizableForm over `elements`.
  class Item;
  int Tag() const override { return 0; }
  WideString Caption() const override { return caption; }
  size_t ComponentCount() const override { return elements.size(); }
  LocalizableComponent& Component(size_t index) override;

  struct Work {
    std::function<void()> run;
    std::shared_ptr<bool> done;  // for Synchronize: set under mutex_ once `run` has run
  };
  mutable platform::Mutex mutex_;
  platform::ConditionVariable changed_;
  std::deque<Work> queue_;
  bool closed_ = false;
  std::vector<std::unique_ptr<LocalizableComponent>> components_;
};

}  // namespace sfx::testing
