// The plain text of an RTF document, for a view that cannot show rich text.
#pragma once

#include <string_view>

#include "common/text.h"

namespace sfx::terminal {

// The document's visible text: paragraphs (\par, \line, \sect, \page) end in LF; \tab becomes a
// tab; \uN with its \uc fallback, \'hh in the document's code page (\ansicpg, else
// windows-1252) and the named punctuation (\emdash, \bullet, \lquote ...) become their
// characters. Font, colour and style tables, pictures, objects, headers, footers, field
// instructions and every \* destination are left out. Malformed input (unbalanced braces, a
// cut-off escape) gives what was read up to the fault; it never fails.
WideString RtfToText(std::string_view rtf);

}  // namespace sfx::terminal
