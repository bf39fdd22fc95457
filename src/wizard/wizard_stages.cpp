#include "wizard/wizard_stages.h"

#include <iterator>

namespace sfx {
namespace {

using namespace texts;

// By WizardStage, in its order.
constexpr StageRow kStages[] = {
    // Welcome: the description and the folder.
    {kWelcomeHeading, "welcome", 0, false, false, NextRule::kFolderChosen, true, false,
     StageAction::kNone},
    // Details: the configured fields, all to be filled in.
    {kDetailsHeading, "details", kSkipWithoutDetails, true, true, NextRule::kDetailsComplete, true,
     false, StageAction::kNone},
    // PackageCheck: never entered backwards, never repeated once passed.
    {kPackageCheckHeading, "package check", kSkipBackwards | kSkipOncePassed, false, false,
     NextRule::kHidden, true, false, StageAction::kCheckPackage},
    // Extraction: Back only after it stopped or failed.
    {kExtractionHeading, "extraction", 0, true, false, NextRule::kDisabled, true, false,
     StageAction::kExtract},
    // InstallComplete: with the check box that starts the program; Next the only way on.
    {kInstallationComplete, "installation complete", kSkipWithoutProgram, false, false,
     NextRule::kAlways, false, false, StageAction::kNone},
    // Finish: Cancel reads "Close"; the program starts on the way in.
    {kInstallationComplete, "finish", 0, false, false, NextRule::kHidden, true, true,
     StageAction::kRunProgram},
};
static_assert(std::size(kStages) == static_cast<size_t>(WizardStage::Finish) + 1);

}  // namespace

const StageRow& StageOf(WizardStage stage) { return kStages[static_cast<size_t>(stage)]; }

}  // namespace sfx
