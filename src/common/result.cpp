/*
 * Allocates the failure record that a Status owns.
 */
#include "common/result.h"

namespace sfx {

// Copies `message`, which must not be null.
Status::Status(StatusCode code, const char* message)
    : failure_(new Rep{code, std::string(message)}) {}

}  // namespace sfx
