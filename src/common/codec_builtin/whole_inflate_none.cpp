#include "common/whole_inflate.h"

namespace sfx {

// This build streams every entry through zlib.
std::unique_ptr<WholeInflater> WholeInflater::Create() { return nullptr; }

}  // namespace sfx
