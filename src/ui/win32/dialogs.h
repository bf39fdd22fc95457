// The wizard's dialogs besides message boxes: the confirmation with five answers, the language
// chooser, and the system's folder dialog.
#pragma once

#include <windows.h>

#include <string>

#include "localization/languages.h"
#include "setup/extract_thread.h"

namespace sfx::ui {

// The confirmation dialog: title "Confirm", the question icon, `text`, and the buttons of
// `buttons` (PromptButton flags) in the order "&Yes", "&No", "Cancel", "N&o to All",
// "Yes to &All". Yes is the default; Escape and closing answer Cancel. Modal to `owner`.
PromptAnswer RunConfirmDialog(HWND owner, const WideString& text, unsigned buttons, HFONT font,
                              unsigned dpi);

// The language chooser "Choose your language": a drop-down list of the pack's languages and an
// OK button. Returns the chosen item's index, or -1 for an empty list.
int RunLanguageChooser(const LanguageList& list);

// The system's folder dialog (new style, file-system folders only, with a button for a new
// folder) titled `title`, starting at `initial` or the nearest folder above it that exists.
// Empty when cancelled or when the chosen item is not a file-system folder.
WideString BrowseForFolder(HWND owner, const WideString& title, const WideString& initial);

}  // namespace sfx::ui
