#include "ui/win32/accessibility.h"

namespace sfx::ui {
namespace {

// UI Automation's LiveSetting property and its "polite" value (uiautomationclient.h).
constexpr GUID kLiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr int kPolite = 1;

}  // namespace

ScreenReaderSupport::~ScreenReaderSupport() {
  if (services_ != nullptr) services_->Release();
}

void ScreenReaderSupport::Start(HWND live_region) {
  live_region_ = live_region;
  if (services_ != nullptr ||
      FAILED(::CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&services_)))) {
    return;
  }
  VARIANT polite{};
  polite.vt = VT_I4;
  polite.lVal = kPolite;
  // Wine answers "not implemented"; its readers take the window text and the events anyway.
  services_->SetHwndProp(live_region, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                         kLiveSettingProperty, polite);
}

void ScreenReaderSupport::Name(HWND control, const WideString& name) {
  if (services_ == nullptr || control == nullptr) return;
  services_->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                            PROPID_ACC_NAME, reinterpret_cast<LPCWSTR>(name.c_str()));
}

void ScreenReaderSupport::Announce(const WideString& text, UINT message, bool progress) {
  if (live_region_ == nullptr || text.empty()) return;
  if (pending_.empty() && pending_progress_.empty()) {
    ::PostMessageW(::GetParent(live_region_), message, 0, 0);
  }
  if (progress) {
    pending_progress_ = text;
    return;
  }
  // A page, a question or the end says more than the progress not yet read out before it.
  pending_progress_.clear();
  if (!pending_.empty()) pending_ += u' ';
  pending_ += text;
}

void ScreenReaderSupport::Flush() {
  if (!pending_.empty() && !pending_progress_.empty()) pending_ += u' ';
  pending_ += pending_progress_;
  pending_progress_.clear();
  if (pending_.empty()) return;
  ::SetWindowTextW(live_region_, reinterpret_cast<const wchar_t*>(pending_.c_str()));
  ::NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, live_region_, OBJID_CLIENT, CHILDID_SELF);
  pending_.clear();
}

}  // namespace sfx::ui
