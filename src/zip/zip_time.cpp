#include "zip/zip_time.h"

#include <algorithm>

#include "platform/local_time.h"

namespace sfx::zip {

// Nothing is range-checked. For example, 0x5821 splits into 44, 1 and 1, which is 2024-01-01.
DosDateTime DecodeDosDateTime(uint16_t dos_date, uint16_t dos_time) {
  DosDateTime civil;
  civil.year = 1980 + (dos_date >> 9);
  civil.month = (dos_date >> 5) & 0x0F;
  civil.day = dos_date & 0x1F;
  civil.hour = dos_time >> 11;
  civil.minute = (dos_time >> 5) & 0x3F;
  civil.second = (dos_time & 0x1F) * 2;
  return civil;
}

DosFields EncodeDosDateTime(const DosDateTime& civil) {
  if (civil.year < 1980) return DosFields{static_cast<uint16_t>((1 << 5) | 1), 0};
  if (civil.year > 2107) {
    return DosFields{static_cast<uint16_t>((127 << 9) | (12 << 5) | 31),
                     static_cast<uint16_t>((23 << 11) | (59 << 5) | 29)};
  }
  DosFields fields;
  // Month, day and the time parts are packed unchecked, so they must be in range or they spill
  // into neighbouring bits.
  fields.date = static_cast<uint16_t>(((civil.year - 1980) << 9) | (civil.month << 5) | civil.day);
  fields.time =
      static_cast<uint16_t>((civil.hour << 11) | (civil.minute << 5) | (civil.second / 2));
  return fields;
}

DosDateTime LocalCivilTime(int64_t unix_seconds) {
  platform::LocalTime local;
  if (!platform::LocalTimeAt(unix_seconds, &local)) return DosDateTime{};
  DosDateTime civil;
  civil.year = local.year;
  civil.month = local.month;
  civil.day = local.day;
  civil.hour = local.hour;
  civil.minute = local.minute;
  civil.second = std::min(local.second, 59);  // a leap second would overflow the field
  return civil;
}

ZipTimestamp FromNtfsTime(uint64_t ticks) {
  constexpr uint64_t kTicksPerSecond = 10'000'000;
  constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
  ZipTimestamp stamp;
  // Dividing before the cast keeps the value within int64_t; times before 1970 come out negative,
  // with the fraction still counting forward.
  stamp.seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
  stamp.nanoseconds = static_cast<uint32_t>(ticks % kTicksPerSecond) * 100;
  return stamp;
}

}  // namespace sfx::zip
