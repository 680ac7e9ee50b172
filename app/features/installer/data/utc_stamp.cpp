#include "features/installer/data/utc_stamp.h"

#include <windows.h>

#include <cstdio>

namespace kavro {

std::string utcStamp(UtcStampForm form) {
    SYSTEMTIME t{};
    GetSystemTime(&t);
    const char* format = form == UtcStampForm::logName ? "%04u%02u%02u-%02u%02u%02u" : "%04u%02u%02uT%02u%02u%02uZ";
    char text[32];
    std::snprintf(text, sizeof text, format, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

}  // namespace kavro
