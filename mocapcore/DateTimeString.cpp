/*
 * Builds fixed-width date and time text from local time and turns a timecode into seconds. The
 * overloads without an argument read the clock once through LocalNow and pass that value on, so
 * the fields of one text belong to the same instant.
 */
#include "mocapcore/DateTimeString.h"

#include <cstdio>

namespace MoCapCore {

namespace {
std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
}  // namespace

std::string DateTimeString() {
    return DateTimeString(LocalNow());
}

std::string DateTimeString(const std::tm& local) {
    int hour = local.tm_hour;
    const char* half = hour < 12 ? "AM" : "PM";
    // Hours 0 and 12 leave remainder 0 and are shown as 12; hour 13 leaves 1, giving "01" with PM.
    int shown = hour % 12 == 0 ? 12 : hour % 12;
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d.%02d.%02d %s", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, shown, local.tm_min, local.tm_sec, half);
    return text;
}

std::string DateString() {
    return DateString(LocalNow());
}

std::string DateString(const std::tm& local) {
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

double TimecodeToSeconds(double hours, double minutes, double seconds) {
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

}  // namespace MoCapCore
