#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro {

// The user this process runs as (its token's user): the SID's bytes, empty
// when the token cannot be read.
std::vector<std::uint8_t> currentUserSid();

// The same SID in the system's string form ("S-1-5-21-..."), empty when the
// token cannot be read.
std::wstring currentUserSidText();

}  // namespace kavro
