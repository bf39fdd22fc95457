// The wizard's stages as data: one row per stage holds everything the presenter does with it
// (its heading, its buttons, when it is skipped, what entering it starts), applied in one place
// (Wizard::SetStage and Wizard::StateFor) for every view. The views only draw a stage's page.
#pragma once

#include <cstdint>

#include "localization/text_ids.h"
#include "wizard/wizard_view.h"

namespace sfx {

// When Next is enabled on a stage where it shows.
enum class NextRule : uint8_t { kHidden, kDisabled, kFolderChosen, kDetailsComplete, kAlways };
// What entering a stage starts once its page shows.
enum class StageAction : uint8_t { kNone, kCheckPackage, kExtract, kRunProgram };
// When a stage is passed over (going on or going back, towards the next stage that is not).
enum StageSkip : uint8_t {
  kSkipWithoutDetails = 1,  // no details field is configured
  kSkipWithoutProgram = 2,  // the archive does not have exactly one program
  kSkipBackwards = 4,       // entered only going on
  kSkipOncePassed = 8,      // once the package check has passed
};

struct StageRow {
  texts::TextId heading;  // its %s is the product's name
  const char* log_name;   // in the install log's "page:" line
  uint8_t skip;           // StageSkip flags
  bool back_visible;
  bool back_enabled;  // as the stage shows (the extraction enables it after a stop or failure)
  NextRule next;
  bool cancel_visible;
  bool closes;  // Cancel reads "Close" and closes without a question
  StageAction on_enter;
};

// The row of `stage`.
const StageRow& StageOf(WizardStage stage);

}  // namespace sfx
