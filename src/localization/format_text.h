// Filling the placeholders of language-pack texts ("Файл %s существует.").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <variant>

#include "common/text.h"

namespace sfx {

using FormatArg = std::variant<int64_t, WideString>;

// Replaces, from left to right, each %d with the next argument written in decimal and each %s
// with the next argument's text; %% gives one %. A placeholder whose argument is missing or of
// the other kind, and any other % sequence, stays as it is, so a faulty translation shows its
// mistake instead of crashing the program.
WideString FormatText(WideStringView pattern, std::initializer_list<FormatArg> args);

}  // namespace sfx
