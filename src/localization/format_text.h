// Filling the placeholders of language-pack texts ("Файл %s существует.").
#pragma once

#include <cstdint>
#include <initializer_list>

#include "common/text.h"

namespace sfx {

// An argument: a number for %d, or a text for %s. It refers to the text, which must outlive the
// call (temporaries do: they last until the end of the statement).
class FormatArg {
 public:
  FormatArg(int64_t number) : number_(number), size_(kNumber) {}  // NOLINT: implicit by design
  FormatArg(const WideString& text)                               // NOLINT
      : text_(text.data()), size_(text.size()) {}

  bool IsNumber() const { return size_ == kNumber; }
  int64_t Number() const { return number_; }
  WideStringView Text() const { return WideStringView(text_, size_); }

 private:
  static constexpr size_t kNumber = static_cast<size_t>(-1);  // no text is that long
  union {
    const char16_t* text_;
    int64_t number_;
  };
  size_t size_;  // the text's length, or kNumber
};

// Replaces, from left to right, each %d with the next argument written in decimal and each %s
// with the next argument's text; %% gives one %. A placeholder whose argument is missing or of
// the other kind, and any other % sequence, stays as it is, so a faulty translation shows its
// mistake instead of crashing the program.
WideString FormatText(WideStringView pattern, std::initializer_list<FormatArg> args);

}  // namespace sfx
