// Times in zip entries: the MS-DOS date and time fields, and the Unix and NTFS times of the
// extra fields.
#pragma once

#include <cstdint>

namespace sfx::zip {

// A point in time from an extra field: seconds since 1970-01-01 00:00 UTC, and the fraction.
struct ZipTimestamp {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  friend bool operator==(const ZipTimestamp&, const ZipTimestamp&) = default;
};

// The MS-DOS date and time fields, taken apart. They carry no time zone: writers store the
// local time of the machine that made the archive. Fields are as stored (a damaged field may
// give month 0 or hour 31); seconds are even.
struct DosDateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

DosDateTime DecodeDosDateTime(uint16_t dos_date, uint16_t dos_time);

// The two 16-bit fields for a civil time; years before 1980 give 1980-01-01 00:00:00, years
// after 2107 give 2107-12-31 23:59:58. Odd seconds round down.
struct DosFields {
  uint16_t date = 0;
  uint16_t time = 0;
};
DosFields EncodeDosDateTime(const DosDateTime& civil);

// The civil time of `unix_seconds` in the local time zone of this machine (UTC when the system
// cannot tell). Thread-safe.
DosDateTime LocalCivilTime(int64_t unix_seconds);

// An NTFS time (100-nanosecond ticks since 1601-01-01 UTC) as a Unix time.
ZipTimestamp FromNtfsTime(uint64_t ticks);

}  // namespace sfx::zip
