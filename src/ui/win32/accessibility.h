// What screen readers read of the wizard: names for the controls that have no text of their
// own, and announcements through a live region. Standard controls are read by the system's
// accessibility proxies; this only adds to them through Windows' dynamic annotation
// (IAccPropServices), which Wine 8 creates but does not implement: there the controls' window
// texts are their names, so each named control also carries its name as its text where it
// shows none.
#pragma once

#include <windows.h>
// clang-format off
#include <initguid.h>  // the annotation service's class and property identifiers, defined here

#include <oleacc.h>
// clang-format on

#include "common/text.h"

namespace sfx::ui {

class ScreenReaderSupport {
 public:
  ScreenReaderSupport() = default;
  ~ScreenReaderSupport();
  ScreenReaderSupport(const ScreenReaderSupport&) = delete;
  ScreenReaderSupport& operator=(const ScreenReaderSupport&) = delete;

  // Creates the annotation service and marks `live_region` (a static control) as a polite live
  // region. Called once the window has painted; COM must be initialised on this thread. Without
  // the service names stay those of the window texts.
  void Start(HWND live_region);
  // The name a screen reader reads for `control`.
  void Name(HWND control, const WideString& name);
  // Says `text`: the live region takes it and tells the system that it changed. What is said
  // in one turn of the message loop is said at once, joined, when the window takes `message`
  // (posted to the live region's parent, which calls Flush): a reader reads the region when
  // it hears of the change, and would miss texts overwritten meanwhile.
  // A step of progress replaces the one not said yet, if any: only the latest counts.
  void Announce(const WideString& text, UINT message, bool progress = false);
  void Flush();

 private:
  IAccPropServices* services_ = nullptr;
  HWND live_region_ = nullptr;
  WideString pending_;
  WideString pending_progress_;
};

}  // namespace sfx::ui
