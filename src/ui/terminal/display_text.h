// Text laid out in a terminal's columns: display widths (wide characters take two columns,
// combining marks none), wrapping to a width, and shortening to fit. Portable: it knows nothing
// of the terminal itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/text.h"

namespace sfx::terminal {

// Columns a terminal gives `code_point`: 0 for combining marks and zero-width characters, 2 for
// East Asian wide and full-width characters and emoji, 1 otherwise. Control characters are not
// expected here (see PrintableText).
int CharWidth(char32_t code_point);

// Columns of `text` (UTF-16).
size_t TextWidth(WideStringView text);

// The longest start of `text` that fits in `width` columns; a wide character that would cross
// the edge is left out.
WideString CutToWidth(WideStringView text, size_t width);

// `text` when it fits in `width` columns; else its start and its end with "..." between them,
// the end (a file's own name) given the larger share.
WideString ShortenMiddle(WideStringView text, size_t width);

// Splits `text` into lines of at most `width` columns (at least 1): line breaks (CR LF, LF or
// CR) end a paragraph and are kept as line ends, empty lines included; paragraphs break at
// blanks, and a word longer than a line is broken where the line ends. Tabs count as one blank.
std::vector<WideString> WrapText(WideStringView text, size_t width);

}  // namespace sfx::terminal
