#pragma once

#include <string>

namespace kavro {

// How a moment is written into a name.
enum class UtcStampForm {
    logName,   // yyyyMMdd-HHmmss: the default logs' names
    isoBasic,  // yyyyMMddTHHmmssZ: a folder moved aside
};

// The time now in UTC, to the second, in `form`.
std::string utcStamp(UtcStampForm form);

}  // namespace kavro
