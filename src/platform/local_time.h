// The user's time zone: the wall clock now and at a given moment, one implementation per system
// (beside the log file's, log_file_posix.cpp and log_file_win32.cpp).
#pragma once

#include <cstdint>

namespace sfx::platform {

// A moment in local time, as a clock on the wall shows it, and the distance of local time
// from UTC then (east positive: +60 for Central European winter time).
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int utc_offset_minutes = 0;
};

// The current time in the user's time zone.
LocalTime LocalTimeNow();

// The wall clock in the user's time zone at `unix_seconds` (seconds since 1970 UTC), without a
// millisecond; UTC, with an offset of 0, when the system cannot place the moment in the time
// zone. False when it cannot place it at all. Thread-safe.
bool LocalTimeAt(int64_t unix_seconds, LocalTime* time);

}  // namespace sfx::platform
