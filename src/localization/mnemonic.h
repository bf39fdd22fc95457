// Keyboard shortcuts (mnemonics) in control texts, as Windows marks them: "&" before the
// letter that Alt and the letter presses ("&Next", "B&rowse..."), "&&" for a plain "&". Texts
// in scripts typed through an input method carry a Latin letter after them instead
// ("次へ(&N)").
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace sfx {

// The letter that `text` marks, folded to upper case; 0 when it marks none.
char16_t MnemonicOf(WideStringView text);

// `text` as it reads without its mark: the "&" goes, a "(&N)" after the text goes whole, and
// "&&" gives "&".
WideString WithoutMnemonic(WideStringView text);

// A control's text in a buffer of its own, for AddMissingMnemonics: NUL-terminated, of at most
// kMnemonicTextCapacity - 4 characters so that a mark fits (longer texts are left alone).
inline constexpr size_t kMnemonicTextCapacity = 128;
using MnemonicText = char16_t[kMnemonicTextCapacity];

// Gives each of `texts` (the texts of controls shown together) that marks no letter a
// mnemonic of its own, as Windows' conventions have it: the first letter or digit of the text
// that no other text marks yet, else "(&X)" after the text (before a trailing "...") with the
// first free Latin letter. Texts that mark a letter already keep it. Returns a bit for each
// text it changed (texts beyond the 32nd are left alone).
uint32_t AddMissingMnemonics(MnemonicText* texts, size_t count);

}  // namespace sfx
