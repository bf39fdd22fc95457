// What the wizard's stages say, shared by every view: the headings, the details fields'
// labels and the description of the package.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "common/text.h"
#include "wizard/wizard_view.h"

namespace sfx {

// The heading of `stage`, naming the product where the text has a place for it.
WideString StageHeading(WizardStage stage, const WideString& product_name);

// The details fields' labels from a labels setting: the text is split at every ";" (empty
// pieces keep their place), and field i is shown with piece i, unchanged, unless that piece is
// empty or only white space and control characters. Pieces past the fifth are ignored.
using DetailLabels = std::array<std::optional<WideString>, kDetailFieldCount>;
DetailLabels DetailFieldLabels(WideStringView labels);

// `text` without white space and control characters at either end.
WideString TrimWhiteAndControl(WideStringView text);

// The description box's content: the description block of the current language when the
// package has one (an RTF document, or plain text when the data is not RTF: UTF-8 or UTF-16
// with a byte-order mark, else the system's code page); else the Description setting; else
// text 30 with the product's name.
DescriptionContent ChooseDescription(const std::optional<std::string>& block,
                                     const WideString& setting, const WideString& product_name);

}  // namespace sfx
