#include "sfxpack.h"

namespace sfx::pack {

int RunBuild(const std::vector<WideString>&, const WideString&, const Console& console) {
  ReportError(console, "build: not available yet");
  return kExitFailure;
}

}  // namespace sfx::pack
