/*
 * Stands in for the wizard's window in tests: what is shown gets recorded, and questions take
 * their answers from queues that the test fills. Post and Synchronize queue work from other
 * threads, and PumpUntil runs it on the thread that calls it. The mutex guards only that queue and
 * the closed flag, so other threads should reach the records and scripted answers through queued
 * work. After Close, newly handed work is ignored.
 */
#include "wizard/scripted_view.h"

#include "localization/text_ids.h"

namespace sfx::testing {

// Writes through to the Element it refers to, so a translated text can be read back from
// `elements`.
class ScriptedView::Item final : public LocalizableComponent {
 public:
  explicit Item(Element& element) : element_(element) {}
  ComponentKind Kind() const override { return element_.kind; }
  int Tag() const override { return element_.tag; }
  WideString Text() const override { return element_.text; }
  void SetText(const WideString& text) override { element_.text = text; }

 private:
  Element& element_;
};

ScriptedView::ScriptedView() {
  // A few of the window's elements, enough to see that the wizard translates by Tag.
  elements = {
      {ComponentKind::kButton, texts::kBackButton.Number, texts::kBackButton.Default},
      {ComponentKind::kButton, texts::kNextButton.Number, texts::kNextButton.Default},
      {ComponentKind::kLabel, texts::kFolderNotice.Number, texts::kFolderNotice.Default},
      {ComponentKind::kCheckBox, texts::kRunProgramCheckBox.Number,
       texts::kRunProgramCheckBox.Default},
      {ComponentKind::kOther, 100100, u"a bevel"},
  };
  // Runs once the list is complete, because each item keeps a reference into the vector. Adding or
  // removing elements later could leave those references dangling.
  for (Element& element : elements) components_.push_back(std::make_unique<Item>(element));
}

LocalizableComponent& ScriptedView::Component(size_t index) { return *components_.at(index); }

void ScriptedView::ShowStage(const WizardState& state) {
  stages.push_back(state);
  // A separate copy, so later button changes leave the recorded stage as it was shown.
  current = state;
}

void ScriptedView::SetButtonEnabled(WizardButton button, bool enabled) {
  switch (button) {
    case WizardButton::kBack: current.Back.Enabled = enabled; break;
    case WizardButton::kNext: current.Next.Enabled = enabled; break;
    case WizardButton::kCancel: current.Cancel.Enabled = enabled; break;
  }
}

void ScriptedView::AddLogLine(const WideString& line) {
  log_lines.push_back(line);
  if (on_log_line) on_log_line();
}

void ScriptedView::ShowMessage(MessageKind kind, const WideString& title, const WideString& text) {
  messages.push_back({kind, title, text});
}

bool ScriptedView::AskYesNo(const WideString& /*title*/, const WideString& text) {
  yes_no_questions.push_back(text);
  // Runs after the question is recorded and before the answers are read, so the hook can inspect
  // the question and still supply its answer.
  if (while_asking) while_asking();
  if (yes_no_answers.empty()) return false;
  const bool answer = yes_no_answers.front();
  yes_no_answers.pop_front();
  return answer;
}

PromptAnswer ScriptedView::AskConfirm(const WideString& text, unsigned /*buttons*/) {
  confirm_questions.push_back(text);
  if (confirm_answers.empty()) return PromptAnswer::kCancel;
  const PromptAnswer answer = confirm_answers.front();
  confirm_answers.pop_front();
  return answer;
}

WideString ScriptedView::BrowseForFolder(const WideString& /*title*/, const WideString& initial) {
  browse_starts.push_back(initial);
  if (browse_answers.empty()) return WideString();
  WideString answer = browse_answers.front();
  browse_answers.pop_front();
  return answer;
}

void ScriptedView::Close() {
  ++closes;
  std::lock_guard<platform::Mutex> lock(mutex_);
  closed_ = true;
  // The message loop ends: pending work is dropped, and waiting threads go on.
  for (Work& work : queue_) {
    // Releases a thread blocked in Synchronize, whose work then never runs.
    if (work.done) *work.done = true;
  }
  queue_.clear();
  changed_.NotifyAll();
}

bool ScriptedView::closed() const {
  std::lock_guard<platform::Mutex> lock(mutex_);
  return closed_;
}

void ScriptedView::Post(std::function<void()> work) {
  std::lock_guard<platform::Mutex> lock(mutex_);
  if (closed_) return;
  queue_.push_back({std::move(work), nullptr});
  changed_.NotifyAll();
}

void ScriptedView::Synchronize(FunctionRef<void()> work) {
  auto done = std::make_shared<bool>(false);
  std::unique_lock<platform::Mutex> lock(mutex_);
  if (closed_) return;
  // Capturing by reference is enough, as this call stays blocked until the work has run or been
  // dropped.
  queue_.push_back({[&work] { work(); }, done});
  changed_.NotifyAll();
  // The wait gives up the lock so that another thread can pump. Called on the pumping thread
  // itself, it would block the only one able to run the work.
  changed_.Wait(lock, [&done] { return *done; });
}

bool ScriptedView::PumpUntil(const std::function<bool()>& until,
                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so a condition that already holds succeeds even with a zero
    // timeout.
    if (until()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Work work;
    {
      // Short waits: the condition may also change on other threads without any work.
      std::unique_lock<platform::Mutex> lock(mutex_);
      if (!changed_.WaitFor(lock, std::chrono::milliseconds(5),
                            [this] { return !queue_.empty(); })) {
        continue;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the mutex released, so the work may itself call Post or Close. The deadline does
    // not interrupt it.
    work.run();
    if (work.done) {
      // Setting the flag under the lock keeps the waiter from missing the change between its check
      // and its sleep.
      std::lock_guard<platform::Mutex> lock(mutex_);
      *work.done = true;
      changed_.NotifyAll();
    }
  }
}

}  // namespace sfx::testing
