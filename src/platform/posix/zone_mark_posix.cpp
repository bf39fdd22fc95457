#include "platform/zone_mark.h"

namespace sfx::platform {

std::unique_ptr<ZoneMark> ReadZoneMark(const WideString& /*path*/) { return nullptr; }

}  // namespace sfx::platform
