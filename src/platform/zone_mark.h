// The Mark of the Web: the zone Windows records on a file that came from the internet (its
// Zone.Identifier stream), which makes Windows warn before such a file is opened or run. One
// implementation per system (zone_mark_win32.cpp, zone_mark_posix.cpp).
#pragma once

#include <memory>

#include "common/result.h"
#include "common/text.h"

namespace sfx::platform {

// A file's zone, to be given to other files.
class ZoneMark {
 public:
  virtual ~ZoneMark() = default;
  // Gives the file `path` the same zone. Any thread may call it. Where the file's volume keeps
  // no such marks (FAT, some network shares, Wine's folders) nothing is done, successfully;
  // otherwise a failure names the file.
  virtual Status Apply(const WideString& path) = 0;
};

// The zone `path` carries; nullptr when it carries none or its volume keeps none, and on POSIX,
// whose files carry no zone.
std::unique_ptr<ZoneMark> ReadZoneMark(const WideString& path);

}  // namespace sfx::platform
