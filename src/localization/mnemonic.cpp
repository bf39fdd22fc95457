#include "localization/mnemonic.h"

#include <string>

namespace sfx {
namespace {

// Upper case for the scripts whose letters a keyboard types directly: Latin (with Latin-1),
// Greek and Cyrillic. Other characters stay as they are.
char16_t Fold(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
      (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

// A character that can be a mnemonic: a letter or digit of a script typed without an input
// method (what lies below the CJK blocks, less punctuation, spaces and symbols).
bool CanMark(char16_t c) {
  if (c < 0x80)
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  return c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000;
}

// The position of the marking "&" in `text`, or npos.
size_t MarkAt(WideStringView text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return i;
    ++i;  // "&&": a plain "&"
  }
  return WideStringView::npos;
}

}  // namespace

char16_t MnemonicOf(WideStringView text) {
  const size_t at = MarkAt(text);
  return at == WideStringView::npos ? char16_t{0} : Fold(text[at + 1]);
}

WideString WithoutMnemonic(WideStringView text) {
  const size_t at = MarkAt(text);
  if (at != WideStringView::npos && at > 0 && text[at - 1] == u'(' && at + 2 < text.size() &&
      text[at + 2] == u')') {
    // "次へ(&N)...": the letter in brackets is only there for the keyboard.
    WideString shorter(text.substr(0, at - 1));
    shorter += text.substr(at + 3);
    return WithoutMnemonic(shorter);
  }
  WideString plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

uint32_t AddMissingMnemonics(MnemonicText* texts, size_t count) {
  if (count > 32) count = 32;
  // Plain loops over the buffers: this runs in the setup program, where every byte counts.
  char16_t taken[32 + 26];
  size_t taken_count = 0;
  const auto is_taken = [&](char16_t letter) {
    for (size_t i = 0; i < taken_count; ++i) {
      if (taken[i] == letter) return true;
    }
    return false;
  };
  size_t lengths[32];
  for (size_t i = 0; i < count; ++i) {
    lengths[i] = std::char_traits<char16_t>::length(texts[i]);
    const char16_t letter = MnemonicOf(WideStringView(texts[i], lengths[i]));
    if (letter != 0) taken[taken_count++] = letter;
  }
  uint32_t changed = 0;
  for (size_t i = 0; i < count; ++i) {
    char16_t* text = texts[i];
    const size_t length = lengths[i];
    if (length == 0 || length + 4 >= kMnemonicTextCapacity ||
        MnemonicOf(WideStringView(text, length)) != 0) {
      continue;
    }
    size_t at = 0;
    while (at < length && (!CanMark(text[at]) || is_taken(Fold(text[at])))) ++at;
    char16_t insert[4] = {u'&'};
    size_t insert_count = 1;
    if (at < length) {
      taken[taken_count++] = Fold(text[at]);
    } else {
      char16_t letter = u'A';
      while (letter < u'Z' && is_taken(letter)) ++letter;
      taken[taken_count++] = letter;
      insert[0] = u'(';
      insert[1] = u'&';
      insert[2] = letter;
      insert[3] = u')';
      insert_count = 4;
      const bool dots = length >= 3 && text[length - 1] == u'.' && text[length - 2] == u'.' &&
                        text[length - 3] == u'.';
      at = dots ? length - 3 : length;
    }
    for (size_t k = length + 1; k-- > at;) text[k + insert_count] = text[k];
    for (size_t k = 0; k < insert_count; ++k) text[at + k] = insert[k];
    changed |= uint32_t{1} << i;
  }
  return changed;
}

}  // namespace sfx
