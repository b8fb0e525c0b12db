#pragma once

// Date-stamped names and the timecode-to-seconds conversion of the data model.

#include <ctime>
#include <string>

namespace MoCapCore {

// The local date and time as "YYYY-MM-DD hh.mm.ss AM" on a 12-hour clock
// (hour 0 shows as 12 AM, hour 12 as 12 PM).
std::string DateTimeString();
// The same for a given local time.
std::string DateTimeString(const std::tm& local);
// The local date as "YYYY-MM-DD".
std::string DateString();
std::string DateString(const std::tm& local);

// hours * 3600 + minutes * 60 + seconds.
double TimecodeToSeconds(double hours, double minutes, double seconds);

}  // namespace MoCapCore
