#include "common/whole_inflate.h"

namespace sfx {

// This build decodes every entry by pieces, through the deflate decoder of zip/inflater.h.
std::unique_ptr<WholeInflater> WholeInflater::Create() { return nullptr; }

}  // namespace sfx
