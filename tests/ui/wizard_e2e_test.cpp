// The wizard window end to end: real packages built by sfxpack, started without arguments under
// Wine, driven through their controls from this process. Screenshots of every stage go to the
// folder named by SFX_E2E_SHOTS.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "localization/format_text.h"
#include "localization/languages.h"
#include "localization/text_ids.h"
#include "support/noise.h"
#include "ui/win32/wizard_controls.h"

namespace sfx::tests {
extern const std::string_view kStandardPackForTests;
}

namespace sfx::e2e {
namespace {

using namespace sfx::ui;

// The first call measures, the second fills. Lengths are passed explicitly, so no terminator gets
// into the result, and empty text gives an empty string.
std::wstring Widen(const std::string& text) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

// The reverse of Widen, for failure messages and for the paths looked up in the log.
std::string Utf8(const std::wstring& text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
  return narrow;
}

using fixtures::Noise;

// A bitmap file of width x height in one colour: 24 bits per pixel, or 8 with a grey palette.
std::string BitmapFile(int width, int height, int bits = 24) {
  const auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  const uint32_t colours = bits == 8 ? 256 : 0;
  const uint32_t stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
  const uint32_t pixels_at = 54 + 4 * colours;
  std::string out = "BM" + le32(pixels_at + stride * height) + le32(0) + le32(pixels_at);
  out += le32(40) + le32(width) + le32(height) + std::string("\x01\x00", 2) +
         std::string{static_cast<char>(bits), 0} + le32(0) + le32(stride * height) + le32(2835) +
         le32(2835) + le32(colours) + le32(0);
  for (uint32_t i = 0; i < colours; ++i) out += le32(i * 0x010101);
  out += std::string(size_t{stride} * static_cast<uint32_t>(height), '\x60');
  return out;
}

// The most physical memory process `id` has used so far (its peak working set), or nothing
// when the system does not say.
std::optional<size_t> PeakMemory(DWORD id) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return std::nullopt;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  const bool known = ::K32GetProcessMemoryInfo(process, &counters, sizeof counters) != FALSE &&
                     counters.PeakWorkingSetSize != 0;
  ::CloseHandle(process);
  if (!known) return std::nullopt;
  return counters.PeakWorkingSetSize;
}

class WizardEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_ = Env(L"SFX_E2E_SETUP");
    sfxpack_ = Env(L"SFX_E2E_SFXPACK");
    marker_ = Env(L"SFX_E2E_MARKER");
    shots_ = Env(L"SFX_E2E_SHOTS");
    // When this fails GoogleTest skips the test body but still calls TearDown, which leaves work_
    // alone because the test has failed. SFX_E2E_SHOTS may be empty: then no pictures are taken.
    ASSERT_FALSE(setup_.empty() || sfxpack_.empty() || marker_.empty() ||
                 Env(L"SFX_E2E_WORK").empty())
        << "run through run_wizard_tests.sh";
    work_ = Env(L"SFX_E2E_WORK") + L"\\" +
            Widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A failed run leaves its folder behind, so the next run of the same test clears it first.
    RemoveTree(work_);
    MakeFolders(work_ + L"\\payload");
    if (!shots_.empty()) MakeFolders(shots_);
  }
  void TearDown() override {
    // Has to come before process_ is reset, as the windows disappear with their process.
    if (HasFailure() && process_) {
      // What the program showed when the test failed.
      for (const HWND window : WindowsOf(process_->id(), nullptr)) {
        std::wstring texts;
        for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
          texts += L" [" + ClassOf(child) + L": " + Text(child) + L"]";
        }
        std::string pages;
        // One mark for each page id: "+" shown, "-" hidden, "?" not found in this window.
        for (const int page : {kIdPageWelcome, kIdPageDetails, kIdPageCheck, kIdPageExtraction,
                               kIdPageInstallComplete, kIdPageFinish}) {
          const HWND control = Child(window, page);
          pages += " " + std::to_string(page) +
                   (control == nullptr           ? "?"
                    : ::IsWindowVisible(control) ? "+"
                                                 : "-");
        }
        ADD_FAILURE() << "window " << Utf8(ClassOf(window)) << pages << " '" << Utf8(Text(window))
                      << "'" << Utf8(texts);
        Shot(L"failure-" + Widen(::testing::UnitTest::GetInstance()->current_test_info()->name()),
             window);
      }
    }
    // The program goes first, since the file of a running program cannot be deleted and setup.exe
    // lies in work_. After a failure the folder stays for inspection.
    process_.reset();
    if (!HasFailure()) RemoveTree(work_);
  }

  std::wstring Path(const std::wstring& name) const { return work_ + L"\\" + name; }
  void AddFile(const std::wstring& relative, const std::string& bytes) {
    const std::wstring path = Path(L"payload\\" + relative);
    MakeFolders(path.substr(0, path.find_last_of(L'\\')));
    ASSERT_TRUE(WriteFileBytes(path, bytes));
  }
  void AddProgram(const std::wstring& relative) {
    const auto bytes = ReadFileBytes(marker_);
    ASSERT_TRUE(bytes);
    AddFile(relative, *bytes);
  }
  // Builds setup.exe from the payload folder and `config` (XML); `more` are further sfxpack
  // arguments.
  std::wstring Pack(const std::string& config, const std::wstring& more = L"") {
    const std::wstring package = Path(L"setup.exe");
    EXPECT_TRUE(WriteFileBytes(Path(L"config.xml"), config));
    const auto code = e2e::Run(L"\"" + sfxpack_ + L"\" build -o \"" + package + L"\" --stub \"" +
                               setup_ + L"\" --payload \"" + Path(L"payload") + L"\" --config \"" +
                               Path(L"config.xml") + L"\" " + more);
    EXPECT_EQ(code, std::optional<DWORD>(0));
    return package;
  }
  // Starts the package without arguments but `switches` and the folder, and waits for its
  // window (unless `no_wait`: a language chooser or a message comes first).
  void Launch(const std::wstring& package, const std::wstring& folder, bool no_wait = false,
              const std::wstring& switches = L"") {
    // The web service is out of reach: a proxy on a port that refuses connections.
    std::vector<std::wstring> environment = {L"http_proxy=http://127.0.0.1:1"};
    environment.insert(environment.end(), environment_.begin(), environment_.end());
    process_ = Process::Start(L"\"" + package + L"\" " + switches + L" /D=" + folder, environment);
    ASSERT_TRUE(process_);
    if (no_wait) return;
    wizard_ = WaitForWindow(process_->id(), kWizardWindowClass);
    ASSERT_NE(wizard_, nullptr) << "no wizard window";
  }
  // A package whose extraction takes a while: a first file of 100 MB (from that size on the
  // payload check does not pause), then many small files, each written on its own.
  std::wstring LongPackage(const std::string& language) {
    AddFile(L"a-big.bin", Noise(kBigSize, 7));
    for (int i = 0; i < kSmallFiles; ++i) {
      wchar_t name[32];
      swprintf(name, 32, L"b\\f%05d.txt", i);
      AddFile(name, Noise(kSmallSize, static_cast<uint32_t>(i)));
    }
    const std::wstring package = Pack("<config><program_name>Demo Tool</program_name><language>" +
                                      language + "</language></config>");
    RemoveTree(Path(L"payload"));
    return package;
  }
  // Every file in `folder` is one of LongPackage's, whole; and the extraction stopped early.
  void ExpectOnlyWholeFiles(const std::wstring& folder) {
    int small = 0;
    const auto size_of = [](const std::wstring& path) -> int64_t {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
      return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    };
    // Braced: GoogleTest's EXPECT_ is an if-else of its own.
    if (Exists(folder + L"\\a-big.bin")) {
      EXPECT_EQ(size_of(folder + L"\\a-big.bin"), int64_t{kBigSize});
    }
    WIN32_FIND_DATAW entry;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        EXPECT_TRUE(name == L"." || name == L".." || name == L"a-big.bin" || name == L"b")
            << "unexpected " << Utf8(name);
      } while (::FindNextFileW(search, &entry));
      ::FindClose(search);
    }
    const HANDLE files = ::FindFirstFileW((folder + L"\\b\\*").c_str(), &entry);
    if (files != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        EXPECT_EQ(name.size(), 10u) << "unexpected " << Utf8(name);  // fNNNNN.txt
        EXPECT_EQ(size_of(folder + L"\\b\\" + name), int64_t{kSmallSize}) << Utf8(name);
        ++small;
      } while (::FindNextFileW(files, &entry));
      ::FindClose(files);
    }
    EXPECT_LT(small, kSmallFiles) << "the extraction was not stopped";
  }
  static constexpr uint32_t kBigSize = 100u << 20;
  static constexpr int kSmallFiles = 8000;
  static constexpr size_t kSmallSize = 1000;

  // Looked up afresh on each call and at every depth, so there is no stored handle to go stale.
  // Null when there is no such control.
  HWND C(int id) const { return Child(wizard_, id); }
  // A control on a hidden page counts as not shown, as IsWindowVisible takes the parents into
  // account. A missing control gives false.
  bool Shown(int id) const { return ::IsWindowVisible(C(id)) != FALSE; }
  bool Enabled(int id) const { return ::IsWindowEnabled(C(id)) != FALSE; }
  // Waits for the page to be visible, not merely to exist. The long default leaves time for the
  // stages that come before it.
  bool WaitPage(int page, DWORD timeout = 90000) {
    return WaitUntil([&] { return Shown(page); }, timeout);
  }
  void Shot(const std::wstring& name, HWND window = nullptr) {
    // Without a folder for pictures the call does nothing; with one, a picture that cannot be made
    // fails the test but does not stop it.
    if (shots_.empty()) return;
    EXPECT_TRUE(Screenshot(window != nullptr ? window : wizard_, shots_ + L"\\" + name + L".png"));
  }
  // The rectangle of control `id` in the wizard's client coordinates.
  RECT Place(int id) const {
    // Null as the source window means screen coordinates, and the 2 is there because a RECT is
    // converted as two points.
    RECT rect{};
    ::GetWindowRect(C(id), &rect);
    ::MapWindowPoints(nullptr, wizard_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  // Position and size as text, so that a mismatch can be read in the failure message: "320,326
  // 75x23".
  static std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
  }

  std::wstring setup_, sfxpack_, marker_, shots_, work_;
  std::vector<std::wstring> environment_;  // more for the package's process ("NAME=value")
  std::unique_ptr<Process> process_;
  HWND wizard_ = nullptr;
};

// Left without its end: each test appends the language and closes the element. The two labels give
// the details page two fields.
const char kDetailsConfig[] =
    "<config><program_name>Demo Tool</program_name><archive_id>42</archive_id>"
    "<details_labels_ru>Имя;Почта</details_labels_ru><details_labels>Name;E-mail</details_labels>";

// The texts the package's pack gives in `language` (the standard pack, as sfxpack stores it).
WideString PackText(const std::string& language, const texts::TextId& id) {
  TLanguages pack;
  EXPECT_TRUE(pack.LoadPack(tests::kStandardPackForTests));
  pack.SetCurrentCode(language);
  return pack.GetText(id.Number, id.Default);
}

std::wstring W(const WideString& text) { return std::wstring(text.begin(), text.end()); }

bool Mirrored(HWND window) {
  return (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
}

TEST_F(WizardEndToEnd, EveryStageInSixLanguages) {
  AddProgram(L"bin\\app.exe");
  AddFile(L"readme.txt", "read me");
  // Arabic and Hebrew are written right to left: their window is mirrored.
  for (const std::string language : {"ru", "en", "de", "ja", "ar", "he"}) {
    if (!FontsDraw(language)) continue;  // in another run (run_wizard_tests.sh)
    SCOPED_TRACE(language);
    const std::wstring lang = Widen(language);
    const bool right_to_left = language == "ar" || language == "he";
    const auto text = [&](const texts::TextId& id) { return W(PackText(language, id)); };
    // An RTF description for English only: the other runs show the built-in text.
    ASSERT_TRUE(WriteFileBytes(Path(L"desc_en.rtf"),
                               "{\\rtf1\\ansi {\\b Demo Tool} installs in a minute.\\par}"));
    const std::wstring package =
        Pack(std::string(kDetailsConfig) + "<language>" + language + "</language></config>",
             L"--desc en=\"" + Path(L"desc_en.rtf") + L"\"");
    // A folder as a user would see it (in the test prefix's drive C:).
    const std::wstring folder = L"C:\\Demo Tool";
    RemoveTree(folder);
    Launch(package, folder);
    ASSERT_TRUE(WaitPage(kIdPageWelcome));
    EXPECT_EQ(Text(wizard_),
              W(FormatText(PackText(language, texts::kWindowCaption), {WideString(u"Demo Tool")})));
    EXPECT_EQ(Text(C(kIdFolder)), folder + L"\\");
    EXPECT_FALSE(Shown(kIdBack));
    const std::wstring description = Text(C(kIdDescription));
    if (language == "en") {
      EXPECT_EQ(description.substr(0, 31), L"Demo Tool installs in a minute.");
    } else {
      EXPECT_EQ(description,
                W(FormatText(PackText(language, texts::kWelcomeText), {WideString(u"Demo Tool")})));
    }
    // Mirrored: the window and what it holds, the logo on the right of the content, and the
    // texts read right to left; the folder keeps the order a path is written in.
    EXPECT_EQ(Mirrored(wizard_), right_to_left);
    EXPECT_EQ(Mirrored(C(kIdNext)), right_to_left);
    RECT window{}, content{};
    ::GetWindowRect(wizard_, &window);
    ::GetWindowRect(C(kIdBase), &content);
    EXPECT_EQ(content.left - window.left < window.right - content.right, right_to_left)
        << "the content area is on the " << (right_to_left ? "left" : "right");
    const LONG reading = ::GetWindowLongW(C(kIdStage), GWL_EXSTYLE) & WS_EX_RTLREADING;
    EXPECT_EQ(reading != 0, right_to_left);
    EXPECT_EQ(::GetWindowLongW(C(kIdFolder), GWL_EXSTYLE) & WS_EX_RTLREADING, 0);
    Shot(L"welcome-" + lang);
    // The close question, a system message box, is asked with the flags that mirror it on
    // Windows; Wine 8 draws message boxes left to right whatever the flags and the process's
    // layout, so only its text is checked here.
    ::PostMessageW(wizard_, WM_CLOSE, 0, 0);
    const auto question = WaitForDialog(process_->id());
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text, text(texts::kExitQuestion));
    Shot(L"close-question-" + lang, question->window);
    Click(Child(question->window, IDNO));
    ASSERT_TRUE(WaitUntil([&] { return WindowsOf(process_->id(), L"#32770").empty(); }));

    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageDetails));
    EXPECT_EQ(Text(C(kIdDetailLabel0 + 1)), language == "ru" ? L"Почта" : L"E-mail");
    EXPECT_FALSE(Enabled(kIdNext));
    TypeInto(C(kIdDetailEdit0), L"Ivan");
    EXPECT_FALSE(Enabled(kIdNext));
    TypeInto(C(kIdDetailEdit0 + 1), L"ivan@example.org");
    EXPECT_TRUE(Enabled(kIdNext));
    Shot(L"details-" + lang);

    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageCheck));
    EXPECT_EQ(Mirrored(C(kIdCheckProgress)), right_to_left);  // it grows from the right
    Shot(L"check-" + lang);
    ASSERT_TRUE(WaitPage(kIdPageInstallComplete));
    EXPECT_EQ(ReadFileBytes(folder + L"\\readme.txt"), std::optional<std::string>("read me"));
    EXPECT_FALSE(Shown(kIdCancel));
    EXPECT_EQ(::SendMessageW(C(kIdRunProgram), BM_GETCHECK, 0, 0), BST_CHECKED);
    Shot(L"complete-" + lang);

    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageFinish));
    EXPECT_TRUE(WaitUntil([&] { return Exists(folder + L"\\bin\\ran.txt"); }, 30000))
        << "the installed program was not started";
    EXPECT_EQ(Text(C(kIdCancel)), text(texts::kCloseButton));
    Shot(L"finish-" + lang);
    Click(C(kIdCancel));  // "Close": no question
    EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
    RemoveTree(folder);
  }
}

// The user's app theme, as Settings writes it (AppsUseLightTheme: 1 light, 0 dark).
void SetAppTheme(bool light) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD value = light ? 1 : 0;
  ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof(value));
  ::RegCloseKey(key);
}

RECT ScreenRect(HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  return rect;
}

// Every visible text of the wizard's current page and buttons reaches 4.5:1 against what it is
// written on; the page's background is dark (luminance below 0.2) or light (above 0.8).
void ExpectReadable(HWND wizard, bool dark, const std::string& where) {
  SCOPED_TRACE(where);
  const std::optional<Picture> picture = Capture(wizard);
  ASSERT_TRUE(picture);
  for (const int page : {kIdPageWelcome, kIdPageDetails, kIdPageCheck, kIdPageExtraction,
                         kIdPageInstallComplete, kIdPageFinish}) {
    const HWND panel = Child(wizard, page);
    if (panel == nullptr || !::IsWindowVisible(panel)) continue;
    const double page_luminance = Luminance(picture->Background(ScreenRect(panel)));
    if (dark) {
      EXPECT_LT(page_luminance, 0.2);
    } else {
      EXPECT_GT(page_luminance, 0.8);
    }
    for (HWND control = ::GetWindow(panel, GW_CHILD); control != nullptr;
         control = ::GetWindow(control, GW_HWNDNEXT)) {
      if (!::IsWindowVisible(control) || ::GetWindowTextLengthW(control) == 0) continue;
      if (ClassOf(control) == L"msctls_progress32") continue;
      EXPECT_GE(picture->Contrast(ScreenRect(control)), 4.5) << Utf8(Text(control));
    }
  }
  for (const int id : {kIdStage, kIdBack, kIdNext, kIdCancel}) {
    const HWND control = Child(wizard, id);
    if (!::IsWindowVisible(control)) continue;
    EXPECT_GE(picture->Contrast(ScreenRect(control)), 4.5) << Utf8(Text(control));
  }
}

TEST_F(WizardEndToEnd, DarkModeFollowsTheAppThemeOrThePublisherAndKeepsTextsReadable) {
  AddProgram(L"bin\\app.exe");
  AddFile(L"readme.txt", "read me");
  const struct {
    const char* what;
    bool light_theme;
    const char* setting;
    bool dark;
  } cases[] = {
      {"dark theme", false, "", true},
      {"light theme", true, "", false},
      {"dark theme, publisher's light", false, "<appearance>light</appearance>", false},
      {"light theme, publisher's dark", true, "<appearance>dark</appearance>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetAppTheme(c.light_theme);
    const std::wstring package =
        Pack(std::string(kDetailsConfig) + c.setting + "<language>en</language></config>");
    const std::wstring folder = Path(L"out");
    RemoveTree(folder);
    Launch(package, folder);
    ASSERT_TRUE(WaitPage(kIdPageWelcome));
    ExpectReadable(wizard_, c.dark, "welcome");
    if (c.what != cases[0].what) {
      ::PostMessageW(wizard_, WM_CLOSE, 0, 0);
      const auto question = WaitForDialog(process_->id());
      ASSERT_TRUE(question);
      Click(Child(question->window, IDYES));
      EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(1));
      continue;
    }
    // The dark window at every stage.
    Shot(L"dark-welcome");
    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageDetails));
    TypeInto(C(kIdDetailEdit0), L"Ivan");
    TypeInto(C(kIdDetailEdit0 + 1), L"ivan@example.org");
    ExpectReadable(wizard_, true, "details");
    Shot(L"dark-details");
    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageCheck));
    Shot(L"dark-check");
    ASSERT_TRUE(WaitPage(kIdPageInstallComplete));
    ExpectReadable(wizard_, true, "installation complete");
    Shot(L"dark-complete");
    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageFinish));
    ExpectReadable(wizard_, true, "finish");
    Shot(L"dark-finish");
    // The user switches to the light theme while the window is open.
    SetAppTheme(true);
    // As the system says it: the text goes to the other process with the message.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(wizard_, WM_SETTINGCHANGE, 0,
                          reinterpret_cast<LPARAM>(L"ImmersiveColorSet"), SMTO_BLOCK, 5000,
                          &ignored);
    ExpectReadable(wizard_, false, "switched to light");
    Shot(L"dark-switched-to-light");
    Click(C(kIdCancel));
    EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
  }
  SetAppTheme(true);
}

// Every control of the wizard's current page and of its button row, as a screen reader meets
// it: a non-empty name, and no "&" of a shortcut in the names of buttons and check boxes.
// Panels (containers), separator lines and the live region (of no size) are structure.
void ExpectNamed(HWND wizard, const std::string& where) {
  SCOPED_TRACE(where);
  std::vector<HWND> shown;
  const std::function<void(HWND)> walk = [&](HWND parent) {
    for (HWND control = ::GetWindow(parent, GW_CHILD); control != nullptr;
         control = ::GetWindow(control, GW_HWNDNEXT)) {
      if (!::IsWindowVisible(control)) continue;
      if (ClassOf(control) == kPanelClass) {
        walk(control);
        continue;
      }
      const LONG style = ::GetWindowLongW(control, GWL_STYLE);
      RECT rect{};
      ::GetWindowRect(control, &rect);
      if ((style & SS_TYPEMASK) == SS_ETCHEDHORZ && ClassOf(control) == L"Static") continue;
      if (rect.right == rect.left) continue;  // the live region
      shown.push_back(control);
    }
  };
  walk(wizard);
  EXPECT_GE(shown.size(), 4u);
  for (const HWND control : shown) {
    const std::wstring name = AccessibleName(control);
    EXPECT_FALSE(name.empty()) << "control " << ::GetDlgCtrlID(control) << " ("
                               << Utf8(ClassOf(control)) << ") has no name";
    if (ClassOf(control) == L"Button") {
      EXPECT_EQ(name.find(L'&'), std::wstring::npos) << Utf8(name);
    }
  }
}

TEST_F(WizardEndToEnd, EveryControlHasANameInBothLanguages) {
  AddProgram(L"bin\\app.exe");
  for (const std::string language : {"ru", "en"}) {
    SCOPED_TRACE(language);
    const std::wstring package =
        Pack(std::string(kDetailsConfig) + "<language>" + language + "</language></config>");
    const std::wstring folder = Path(L"out");
    RemoveTree(folder);
    Launch(package, folder);
    ASSERT_TRUE(WaitPage(kIdPageWelcome));
    ExpectNamed(wizard_, "welcome");
    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageDetails));
    ExpectNamed(wizard_, "details");
    TypeInto(C(kIdDetailEdit0), L"Ivan");
    TypeInto(C(kIdDetailEdit0 + 1), L"ivan@example.org");
    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageInstallComplete));
    ExpectNamed(wizard_, "installation complete");
    Click(C(kIdNext));
    ASSERT_TRUE(WaitPage(kIdPageFinish));
    ExpectNamed(wizard_, "finish");
    Click(C(kIdCancel));
    EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
  }
}

TEST_F(WizardEndToEnd, AScreenReaderHearsEveryPageTheProgressAndTheEnd) {
  // Files of one size, so that the bytes' progress goes as the files do; under 100 MB, so that
  // the payload check keeps its pace.
  for (int i = 0; i < 4000; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"f\\%04d.bin", i);
    AddFile(name, Noise(4096, static_cast<uint32_t>(i)));
  }
  const std::wstring package =
      Pack("<config><program_name>Demo Tool</program_name><language>en</language></config>");
  RemoveTree(Path(L"payload"));
  const std::wstring folder = Path(L"out");
  ReaderLog log(0);  // every process: the wizard's id is known only once it runs
  Launch(package, folder);
  // What has been heard that holds `text` (the texts of one moment are heard together).
  const auto heard = [&](const std::wstring& text) {
    const std::vector<std::wstring> all = log.announcements();
    return std::count_if(all.begin(), all.end(),
                         [&](const std::wstring& a) { return a.find(text) != std::wstring::npos; });
  };
  ASSERT_TRUE(WaitUntil([&] { return heard(L"Welcome to the Demo Tool Setup Wizard") > 0; }));
  ExpectNamed(wizard_, "welcome");
  Click(C(kIdNext));
  ASSERT_TRUE(WaitUntil([&] { return heard(L"Checking the package contents") > 0; }, 90000));
  ASSERT_TRUE(WaitUntil([&] { return heard(L"The package check passed.") > 0; }, 120000));
  ASSERT_TRUE(WaitUntil([&] { return heard(L"Installing Demo Tool") > 0; }, 30000));
  const size_t before_extraction = log.announcements().size();
  ExpectNamed(wizard_, "extraction");
  ASSERT_TRUE(WaitUntil([&] { return heard(L"Installation complete!") > 0; }, 300000));
  // Progress in steps of 10 %, the check's and the extraction's, and the end.
  const std::vector<std::wstring> all = log.announcements();
  const auto during = std::count_if(
      all.begin() + static_cast<long>(before_extraction), all.end(),
      [](const std::wstring& a) { return a.find(L"% complete") != std::wstring::npos; });
  EXPECT_GE(during, 9) << "progress heard during the extraction";
  EXPECT_GE(heard(L"% complete"), 18) << "the check's and the extraction's steps";
  EXPECT_EQ(all.back(), L"Installation complete!");
  std::string said;
  for (const std::wstring& a : all) said += "\n  " + Utf8(a);
  std::printf("a screen reader heard:%s\n", said.c_str());
  ExpectNamed(wizard_, "finish");
  Click(C(kIdCancel));
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
}

TEST_F(WizardEndToEnd, ReinstallAnswersTheOverwriteQuestionWithYesToAll) {
  AddFile(L"one.txt", "one");
  AddFile(L"two.txt", "two");
  const std::wstring package =
      Pack("<config><program_name>Demo Tool</program_name><language>en</language></config>");
  const std::wstring folder = Path(L"out");
  MakeFolders(folder);
  ASSERT_TRUE(WriteFileBytes(folder + L"\\one.txt", "old one"));
  // Both files exist already, so without "Yes to All" there would be two questions.
  ASSERT_TRUE(WriteFileBytes(folder + L"\\two.txt", "old two"));
  Launch(package, folder);
  Click(C(kIdNext));
  const HWND question = WaitForWindow(process_->id(), kConfirmDialogClass, 90000);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(Text(question), L"Confirm");
  // Captions are compared with their "&", because Text returns them as stored; the access keys are
  // thus checked as well.
  for (const auto& [id, caption] :
       std::vector<std::pair<int, std::wstring>>{{IDYES, L"&Yes"},
                                                 {IDNO, L"&No"},
                                                 {IDCANCEL, L"Cancel"},
                                                 {kIdNoToAll, L"N&o to All"},
                                                 {kIdYesToAll, L"Yes to &All"}}) {
    EXPECT_EQ(Text(Child(question, id)), caption);
  }
  Shot(L"confirm-en", question);
  Click(Child(question, kIdYesToAll));
  // Starts at 1 for the question just answered. A further one would raise the count at each poll
  // and, with nobody to answer it, keep the finish page from appearing.
  int questions = 1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!WindowsOf(process_->id(), kConfirmDialogClass).empty()) ++questions;
        return Shown(kIdPageFinish);
      },
      60000));
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(ReadFileBytes(folder + L"\\one.txt"), std::optional<std::string>("one"));
  EXPECT_EQ(ReadFileBytes(folder + L"\\two.txt"), std::optional<std::string>("two"));
  Click(C(kIdCancel));
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
}

TEST_F(WizardEndToEnd, CancelDuringALongExtractionLeavesNoPartialFile) {
  const std::wstring package = LongPackage("ru");
  const std::wstring folder = Path(L"out");
  Launch(package, folder);
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageExtraction));
  ASSERT_TRUE(WaitUntil([&] { return !Text(C(kIdFileName)).empty(); }));
  Shot(L"extraction-ru");
  Click(C(kIdCancel));
  // At once: the line says that it stops (or, if it has stopped already, what it wrote).
  const std::wstring stopping = Text(C(kIdFileName));
  EXPECT_TRUE(stopping == L"Остановка распаковки..." || stopping.find(L"Записано файлов: ") == 0)
      << Utf8(stopping);
  const auto box = WaitForDialog(process_->id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, L"Setup");
  EXPECT_EQ(box->text, L"Распаковка отменена пользователем.");
  Shot(L"extraction-cancelled-ru");
  Click(Child(box->window, IDOK));
  // Then what was written, and that nothing is half-written.
  EXPECT_TRUE(WaitUntil([&] {
    return Text(C(kIdFileName)).find(L"Записано файлов: ") == 0 &&
           Text(C(kIdFileName)).find(L"Ни один файл не остался записанным наполовину.") !=
               std::wstring::npos;
  })) << Utf8(Text(C(kIdFileName)));
  EXPECT_TRUE(WaitUntil([&] { return Enabled(kIdBack); }));
  ExpectOnlyWholeFiles(folder);
  // Closing now asks, and Yes ends the program.
  ::PostMessageW(wizard_, WM_CLOSE, 0, 0);
  const auto question = WaitForDialog(process_->id());
  ASSERT_TRUE(question);
  EXPECT_EQ(question->text, L"Выйти из программы установки?");
  Click(Child(question->window, IDYES));
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(1));
}

TEST_F(WizardEndToEnd, ClosingDuringExtractionWaitsForTheWorkerAndLeavesNoPartialFile) {
  const std::wstring package = LongPackage("en");
  const std::wstring folder = Path(L"out");
  Launch(package, folder);
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageExtraction));
  ASSERT_TRUE(WaitUntil([&] { return !Text(C(kIdFileName)).empty(); }));
  Shot(L"extraction-en");
  ::PostMessageW(wizard_, WM_CLOSE, 0, 0);
  const auto question = WaitForDialog(process_->id());
  ASSERT_TRUE(question);
  EXPECT_EQ(question->text, L"Exit Setup?");
  Click(Child(question->window, IDYES));
  // Waiting for the exit comes before the look at the folder: by then nothing in the program can
  // still write or delete.
  EXPECT_EQ(process_->Wait(60000), std::optional<DWORD>(1));
  ExpectOnlyWholeFiles(folder);
}

TEST_F(WizardEndToEnd, EnterPressesTheDefaultButtonAndEscapeAsksToClose) {
  AddFile(L"a.txt", "a");
  const std::wstring package =
      Pack(std::string(kDetailsConfig) + "<language>en</language></config>");
  Launch(package, Path(L"out"));
  ASSERT_TRUE(WaitPage(kIdPageWelcome));
  PressKey(process_->id(), VK_ESCAPE);
  const auto question = WaitForDialog(process_->id());
  ASSERT_TRUE(question);
  EXPECT_EQ(question->title, L"Cancel Setup");
  Click(Child(question->window, IDNO));
  // The dialog must be gone before the next key, or PressKey could find the focus still in it and
  // send Enter there.
  ASSERT_TRUE(WaitUntil([&] { return WindowsOf(process_->id(), L"#32770").empty(); }));
  EXPECT_TRUE(Shown(kIdPageWelcome));
  PressKey(process_->id(), VK_RETURN);
  ASSERT_TRUE(WaitPage(kIdPageDetails));
  // On the details page the keyboard focus is in the first field.
  TypeInto(C(kIdDetailEdit0), L"Ivan");
  TypeInto(C(kIdDetailEdit0 + 1), L"ivan@example.org");
  PressKey(process_->id(), VK_RETURN);
  // The payload has no program to start, and the finish page comes without a further key or click.
  ASSERT_TRUE(WaitPage(kIdPageFinish));
  PressKey(process_->id(), VK_ESCAPE);  // "Close" on the last page: no question
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
}

TEST_F(WizardEndToEnd, ClosingDuringThePackageCheckEndsWithoutExtracting) {
  // So small a payload keeps the pauses of the package check, which leaves time to close the
  // window during it.
  AddFile(L"data.bin", Noise(3000, 3));
  const std::wstring package =
      Pack("<config><program_name>Demo Tool</program_name><language>ru</language></config>");
  const std::wstring folder = Path(L"out");
  Launch(package, folder);
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageCheck));
  ::PostMessageW(wizard_, WM_CLOSE, 0, 0);
  const auto question = WaitForDialog(process_->id());
  ASSERT_TRUE(question);
  Click(Child(question->window, IDYES));
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(1));
  // Not even the target folder may exist: it must not be made before the check has passed.
  EXPECT_FALSE(Exists(folder));
}

TEST_F(WizardEndToEnd, TheFolderDialogPicksAnotherFolder) {
  AddFile(L"a.txt", "a");
  const std::wstring package =
      Pack("<config><program_name>Demo Tool</program_name><language>en</language></config>");
  const std::wstring chosen = Path(L"chosen");
  MakeFolders(chosen);
  Launch(package, Path(L"out"));
  Click(C(kIdBrowse));
  // The folder dialog is of the system's dialog class as well, so the search for message boxes
  // finds it.
  const auto dialog = WaitForDialog(process_->id());
  ASSERT_TRUE(dialog);
  // The message carries a pointer that Windows does not marshal, so the path is placed in the
  // wizard's memory. TRUE says that it is a path and not an item list.
  SendWithRemoteText(process_->id(), dialog->window, BFFM_SETSELECTIONW, TRUE, chosen);
  Click(Child(dialog->window, IDOK));
  // The field changes after the dialog has closed, some time after the click, hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return Text(C(kIdFolder)) == chosen + L"\\"; }, 30000))
      << Utf8(Text(C(kIdFolder)));
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageFinish));
  EXPECT_EQ(ReadFileBytes(chosen + L"\\a.txt"), std::optional<std::string>("a"));
  // The folder given on the command line must not be made once another has been chosen.
  EXPECT_FALSE(Exists(Path(L"out")));
}

TEST_F(WizardEndToEnd, WithoutAConfiguredLanguageTheChooserSetsTheTexts) {
  AddFile(L"a.txt", "a");
  const std::wstring package = Pack("<config><program_name>Demo Tool</program_name></config>");
  Launch(package, Path(L"out"), /*no_wait=*/true);
  const HWND chooser = WaitForWindow(process_->id(), kLanguageChooserClass);
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(Text(chooser), L"Choose your language");
  const HWND list = Child(chooser, kIdLanguageList);
  ASSERT_GE(::SendMessageW(list, CB_GETCOUNT, 0, 0), 20);
  ::SendMessageW(list, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(Text(list), L"English (English)");
  Shot(L"chooser", chooser);
  Click(Child(chooser, IDOK));
  wizard_ = WaitForWindow(process_->id(), kWizardWindowClass);
  ASSERT_NE(wizard_, nullptr);
  EXPECT_EQ(Text(wizard_), L"Setup - Demo Tool");
  EXPECT_EQ(Text(C(kIdNext)), L"&Next");
  EXPECT_EQ(Text(C(kIdStage)), L"Welcome to the Demo Tool Setup Wizard");
}

TEST_F(WizardEndToEnd, ADamagedPayloadEndsWithThePackageCheckError) {
  // A text that can be found again in the finished package, so that the damage hits the payload
  // and not the program or its configuration.
  const std::string marker = "0123456789abcdef-damage-here";
  AddFile(L"data.bin", marker + Noise(1000, 5));
  const std::wstring package =
      Pack("<config><program_name>Demo Tool</program_name><language>ru</language></config>");
  auto bytes = ReadFileBytes(package);
  ASSERT_TRUE(bytes);
  const size_t at = bytes->rfind(marker);
  // Also makes sure that the marker is stored as plain bytes. The byte 20 places in, an "a"
  // (0x61), then becomes 0x34.
  ASSERT_NE(at, std::string::npos);
  (*bytes)[at + 20] ^= 0x55;
  ASSERT_TRUE(WriteFileBytes(package, *bytes));
  const std::wstring folder = Path(L"out");
  Launch(package, folder);
  Click(C(kIdNext));
  // The error comes at the end of the package check, hence the longer wait.
  const auto box = WaitForDialog(process_->id(), 90000);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, L"Ошибка");
  EXPECT_EQ(box->text, L"Архив повреждён, распаковка невозможна.");
  Shot(L"damaged-ru", box->window);
  Click(Child(box->window, IDOK));
  // A damaged package has a code of its own, apart from the 1 for a user who leaves.
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(4));
  EXPECT_FALSE(Exists(folder));
}

TEST_F(WizardEndToEnd, TheLogTellsThePagesTheAnswersAndTheFiles) {
  AddFile(L"one.txt", "one");
  AddFile(L"two.txt", "two");
  const std::wstring package =
      Pack("<config><program_name>Demo Tool</program_name><language>en</language></config>");
  const std::wstring folder = Path(L"out");
  MakeFolders(folder);
  // Just one of the two files exists, so there is one question, and the log must show one file
  // kept and one written.
  ASSERT_TRUE(WriteFileBytes(folder + L"\\one.txt", "old one"));
  const std::wstring log = Path(L"log folder\\setup.log");  // a folder to make, and a blank
  // The quotes enclose the whole switch, because the path has a blank in it.
  Launch(package, folder, false, L"\"/LOG=" + log + L"\"");
  Click(C(kIdNext));
  const HWND question = WaitForWindow(process_->id(), kConfirmDialogClass, 90000);
  ASSERT_NE(question, nullptr);
  Click(Child(question, IDNO));
  ASSERT_TRUE(WaitPage(kIdPageFinish));
  Click(C(kIdCancel));
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
  EXPECT_EQ(ReadFileBytes(folder + L"\\one.txt"), std::optional<std::string>("old one"));

  const auto text = ReadFileBytes(log);
  ASSERT_TRUE(text);
  const std::string out = Utf8(folder);
  // Each search begins behind the previous match. The texts must therefore appear in this order,
  // while other lines may stand between them.
  size_t at = 0;
  const std::vector<std::string> wanted_lines = {
      " start: ",
      "wizard window; command line: ",
      " config: program_name = Demo Tool",
      " page: welcome",
      " page: package check",
      " page: extraction",
      " question: ",
      " answer: no",
      " kept: " + out + "\\one.txt (the existing file was not replaced)",
      " written: " + out + "\\two.txt (3 bytes)",
      " extraction: complete; files written: 1, kept: 1",
      " page: finish",
      " end: exit code 0 (installed)\n"};
  for (const std::string& wanted : wanted_lines) {
    const size_t found = text->find(wanted, at);
    ASSERT_NE(found, std::string::npos) << "no '" << wanted << "' after " << at << " in\n" << *text;
    at = found + wanted.size();
  }
  // Lines end in a line feed alone, as the last text wanted above also expects.
  EXPECT_EQ(text->find('\r'), std::string::npos);
}

TEST_F(WizardEndToEnd, ALogThatCannotBeWrittenIsSaidBeforeTheWizardWhichGoesOn) {
  AddFile(L"a.txt", "a");
  const std::wstring package =
      Pack("<config><program_name>Demo Tool</program_name><language>en</language></config>");
  // A file of that name keeps the folder from being made, so opening the log has to fail on every
  // run.
  ASSERT_TRUE(WriteFileBytes(Path(L"a-file"), "x"));  // where the log's folder would be
  Launch(package, Path(L"out"), /*no_wait=*/true, L"/LOG=" + Path(L"a-file\\setup.log"));
  const auto box = WaitForDialog(process_->id());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, L"Setup");
  // rfind from position 0 can match just at the start, so this asks whether the text begins with
  // the message and the path.
  EXPECT_EQ(box->text.rfind(L"Cannot write the log: " + Path(L"a-file\\setup.log"), 0), 0u)
      << Utf8(box->text);
  EXPECT_NE(box->text.find(L": Path not found; the installation goes on without it."),
            std::wstring::npos)
      << Utf8(box->text);
  Shot(L"log-cannot-be-written", box->window);
  Click(Child(box->window, IDOK));
  wizard_ = WaitForWindow(process_->id(), kWizardWindowClass);
  ASSERT_NE(wizard_, nullptr);
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageFinish));
  Click(C(kIdCancel));
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
  // The failed log must not have affected the installation, so the extracted file is checked as
  // well.
  EXPECT_EQ(ReadFileBytes(Path(L"out\\a.txt")), std::optional<std::string>("a"));
}

TEST_F(WizardEndToEnd, GeometryFollowsTheLogo) {
  AddFile(L"a.txt", "a");
  struct Case {
    const char* what;
    int logo;  // side of a square logo; 0: none
    int client_width, client_height;
  };
  // The second size is larger by 437 and 486, and the part left of kIdBase grows to 163 + 437 =
  // 600, less than the logo's 1000: the window does not grow without limit.
  for (const Case& c :
       {Case{"built-in logo", 0, 495, 358}, Case{"1000 x 1000 logo", 1000, 932, 844}}) {
    SCOPED_TRACE(c.what);
    std::wstring more;
    if (c.logo != 0) {
      ASSERT_TRUE(WriteFileBytes(Path(L"logo.bmp"), BitmapFile(c.logo, c.logo)));
      more = L"--logo \"" + Path(L"logo.bmp") + L"\"";
    }
    const std::wstring package = Pack(
        "<config><program_name>Demo Tool</program_name><language>ru</language></config>", more);
    Launch(package, Path(L"out"));
    ASSERT_TRUE(WaitPage(kIdPageWelcome));
    RECT client{};
    ::GetClientRect(wizard_, &client);
    // A client rectangle begins at 0,0, so its right and bottom are the width and height.
    EXPECT_EQ(client.right, c.client_width);
    EXPECT_EQ(client.bottom, c.client_height);
    // How much the window has grown against the built-in logo; both are 0 in the first round.
    const int dx = c.client_width - 495;
    const int dy = c.client_height - 358;
    // Positions for the built-in logo, moved by the growth. What lies right of the logo shifts by
    // dx, the bottom row also by dy, and the pages stretch downwards. Next, with the large logo,
    // is expected at 320 + 437 = 757 and 326 + 486 = 812, still 75 x 23.
    const std::vector<std::pair<int, RECT>> places = {
        {kIdBase, {163 + dx, 0, 495 + dx, 314 + dy}},
        {kIdStage, {173 + dx, 8, 487 + dx, 49}},
        {kIdPageWelcome, {173 + dx, 56, 487 + dx, 299 + dy}},
        {kIdDescription, {181 + dx, 64, 479 + dx, 225 + dy}},
        {kIdDelim, {0, 314 + dy, 495 + dx, 316 + dy}},
        {kIdBack, {241 + dx, 326 + dy, 316 + dx, 349 + dy}},
        {kIdNext, {320 + dx, 326 + dy, 395 + dx, 349 + dy}},
        {kIdCancel, {408 + dx, 326 + dy, 483 + dx, 349 + dy}},
    };
    for (const auto& [id, want] : places) {
      EXPECT_EQ(Describe(Place(id)), Describe(want)) << "control " << id;
    }
    if (c.logo != 0) Shot(L"large-logo");
    ::PostMessageW(wizard_, WM_CLOSE, 0, 0);
    const auto question = WaitForDialog(process_->id());
    ASSERT_TRUE(question);
    Click(Child(question->window, IDYES));
    // The program must have ended before the next round, which packs setup.exe again under the
    // same name.
    EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(1));
  }
}

// The README's quick start as its reader meets it: the package it built (SFX_E2E_PACKAGE),
// started as "wine Tool-setup.exe" starts it, without arguments, into the default folder beside
// it; clicked through to its end; the welcome page kept as a screenshot. Skipped when not run by
// the quick start's check (scripts/quick_start_check.sh).
TEST_F(WizardEndToEnd, QuickStartPackage) {
  const std::wstring package = Env(L"SFX_E2E_PACKAGE");
  if (package.empty()) GTEST_SKIP() << "run by scripts/quick_start_check.sh with its package";
  const std::wstring folder = package.substr(0, package.find_last_of(L'\\')) + L"\\Tool";
  RemoveTree(folder);
  process_ = Process::Start(L"\"" + package + L"\"", {L"http_proxy=http://127.0.0.1:1"});
  ASSERT_TRUE(process_);
  wizard_ = WaitForWindow(process_->id(), kWizardWindowClass);
  ASSERT_NE(wizard_, nullptr) << "no wizard window";
  ASSERT_TRUE(WaitPage(kIdPageWelcome));
  EXPECT_EQ(Text(wizard_), L"Setup - Tool");
  EXPECT_EQ(Text(C(kIdFolder)), folder + L"\\");
  Shot(L"quick-start-welcome");
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageFinish));
  EXPECT_EQ(ReadFileBytes(folder + L"\\readme.txt"),
            std::optional<std::string>("Hello from Tool\r\n"));
  Shot(L"quick-start-finish");
  Click(C(kIdCancel));  // "Close"
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
}

// A whole installation in the wizard with Wine tracing the program's file calls and the DLLs
// it loads (SFX_E2E_TRACE holds the channels), for trace_wizard_test.sh to check: no temporary
// folder, no DLL from outside System32. Every page, a logo and a description included, and the
// installed program started at the end. Skipped when not run by that script.
TEST_F(WizardEndToEnd, TracedInstall) {
  const std::wstring channels = Env(L"SFX_E2E_TRACE");
  if (channels.empty()) GTEST_SKIP() << "run by trace_wizard_test.sh, which checks the trace";
  AddProgram(L"bin\\app.exe");
  AddFile(L"docs\\readme.txt", "read me");
  ASSERT_TRUE(WriteFileBytes(Path(L"logo.bmp"), BitmapFile(300, 400, 8)));
  ASSERT_TRUE(WriteFileBytes(Path(L"desc_en.rtf"), "{\\rtf1\\ansi {\\b Demo Tool}.\\par}"));
  const std::wstring package =
      Pack(std::string(kDetailsConfig) + "<language>en</language></config>",
           L"--logo \"" + Path(L"logo.bmp") + L"\" --desc en=\"" + Path(L"desc_en.rtf") + L"\"");
  std::printf("traced program: %s\n", Utf8(package).c_str());
  std::fflush(stdout);
  environment_ = {L"WINEDEBUG=" + channels};
  const std::wstring folder = Path(L"out");
  Launch(package, folder);
  ASSERT_TRUE(WaitPage(kIdPageWelcome));
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageDetails));
  TypeInto(C(kIdDetailEdit0), L"Ivan");
  TypeInto(C(kIdDetailEdit0 + 1), L"ivan@example.org");
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageInstallComplete));
  EXPECT_EQ(ReadFileBytes(folder + L"\\docs\\readme.txt"), std::optional<std::string>("read me"));
  Click(C(kIdNext));
  ASSERT_TRUE(WaitPage(kIdPageFinish));
  EXPECT_TRUE(WaitUntil([&] { return Exists(folder + L"\\bin\\ran.txt"); }, 30000))
      << "the installed program was not started";
  Shot(L"traced-finish");
  Click(C(kIdCancel));  // "Close"
  EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(0));
}

// A picture of 8192 x 8191 pixels at 8 bits (64 MiB, as large as sfxpack takes) costs the
// wizard about its size once, while it is read: only the part the logo column shows (600 x 800)
// is kept and made a screen bitmap. The peaks of the same package with a logo of the shown
// size and with the large one are printed and compared.
TEST_F(WizardEndToEnd, ALargeLogoCostsOnlyWhatIsShown) {
  AddFile(L"a.txt", "a");
  struct Case {
    const wchar_t* name;
    int width, height;
  };
  size_t block_size = 0;
  std::vector<size_t> peaks;
  for (const Case& c : {Case{L"shown-size", 600, 800}, Case{L"huge", 8192, 8191}}) {
    const std::string picture = BitmapFile(c.width, c.height, 8);
    block_size = picture.size();
    ASSERT_TRUE(WriteFileBytes(Path(L"logo.bmp"), picture));
    const std::wstring package =
        Pack("<config><program_name>Demo Tool</program_name><language>ru</language></config>",
             L"--logo \"" + Path(L"logo.bmp") + L"\"");
    Launch(package, Path(L"out"));
    ASSERT_TRUE(WaitPage(kIdPageWelcome));
    RECT client{};
    ::GetClientRect(wizard_, &client);
    EXPECT_EQ(client.right, 932);
    EXPECT_EQ(client.bottom, 844);
    Shot(std::wstring(L"logo-") + c.name);  // painted, the logo included
    const auto peak = PeakMemory(process_->id());
    if (!peak) GTEST_SKIP() << "the system does not report a process's peak memory";
    std::printf("peak memory of the wizard with a %d x %d logo (%zu bytes): %.1f MiB\n", c.width,
                c.height, picture.size(), static_cast<double>(*peak) / (1 << 20));
    peaks.push_back(*peak);
    ::PostMessageW(wizard_, WM_CLOSE, 0, 0);
    const auto question = WaitForDialog(process_->id());
    ASSERT_TRUE(question);
    Click(Child(question->window, IDYES));
    EXPECT_EQ(process_->Wait(30000), std::optional<DWORD>(1));
  }
  // The block read once, and room for the allocator: not a copy more, nor a bitmap of the
  // whole picture (which alone would be four times the block at the screen's 32 bits).
  const size_t growth = peaks[1] > peaks[0] ? peaks[1] - peaks[0] : 0;
  std::printf("growth for the large logo: %.1f MiB, %.2f times its size\n",
              static_cast<double>(growth) / (1 << 20),
              static_cast<double>(growth) / static_cast<double>(block_size));
  EXPECT_LT(growth, block_size + block_size / 4);
}

}  // namespace
}  // namespace sfx::e2e
