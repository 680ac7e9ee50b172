#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavro {

// What the user typed on the details page.
struct InstallConfig {
    std::string pbxDomain;  // trimmed of white space at both ends, case as typed
    std::string authKey;    // trimmed the same way
    // Install over a newer installed version instead of refusing to.
    bool allowDowngrade = false;

    // The example customer domain that every hint and message shows.
    static constexpr std::string_view exampleDomain = "acme.pbx.kavro.example";

    // A configuration from the fields' text, both trimmed of Unicode white
    // space at both ends.
    static InstallConfig fromInput(std::string_view pbxDomain, std::string_view authKey);

    // Field validators: std::nullopt when the value is acceptable, otherwise
    // the message to show under the field. An absent value counts as empty.
    // White space at both ends is trimmed first; a control character
    // (U+0000 to U+001F, U+007F) left inside makes either value invalid.
    static std::optional<std::string> validateDomain(std::optional<std::string_view> value);
    static std::optional<std::string> validateAuthKey(std::optional<std::string_view> value);

    bool operator==(const InstallConfig&) const = default;
};

}  // namespace kavro
