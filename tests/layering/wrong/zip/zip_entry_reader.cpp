// The zip format may not take a lock of its own, nor use the installation engine above it.
#include <mutex>

#include "extract/extractor.h"
