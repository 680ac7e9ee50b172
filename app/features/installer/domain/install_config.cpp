#include "features/installer/domain/install_config.h"

#include "ui/text/utf8.h"
#include "ui/text/white_space.h"

namespace kavro {

namespace {

constexpr std::size_t minimumAuthKeyLength = 8;  // in UTF-16 code units

bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Two or more labels separated by dots, each non-empty, made of ASCII letters
// (either case), digits and hyphens, not starting or ending with a hyphen; no
// limit on the length of a label or of the name. Matched in one pass over the
// text: a regular expression engine recurses once per character, and a few
// thousand characters pasted into the field by mistake would overflow the UI
// thread's stack. A byte that is not ASCII is never a label character, so no
// letter outside ASCII matches (not even one that folds to an ASCII letter).
bool hasDomainShape(std::string_view name) {
    std::size_t labels = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? name.npos : dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!isLabelCharacter(c)) return false;
        ++labels;
        if (dot == std::string_view::npos) return labels >= 2;
        start = dot + 1;
    }
}

// A C0 control character (U+0000 to U+001F) or DELETE (U+007F). Both are
// single bytes in UTF-8 and never part of a longer sequence, so a byte test
// finds exactly these code points. Neither value may hold one: a NUL ends the
// value early for any program that reads it as a C string (the key would be
// cut short), and a line break or other control would split or disguise it
// where it is written into the configuration or a log.
bool hasControlCharacter(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace

InstallConfig InstallConfig::fromInput(std::string_view pbxDomain, std::string_view authKey) {
    return {.pbxDomain = std::string(ui::trimWhiteSpace(pbxDomain)),
            .authKey = std::string(ui::trimWhiteSpace(authKey))};
}

std::optional<std::string> InstallConfig::validateDomain(std::optional<std::string_view> value) {
    const std::string_view domain = ui::trimWhiteSpace(value.value_or(std::string_view{}));
    if (domain.empty()) return "PBX Domain is required";
    if (hasControlCharacter(domain) || !hasDomainShape(domain))
        return "Enter a valid domain, e.g. " + std::string(exampleDomain);
    return std::nullopt;
}

std::optional<std::string> InstallConfig::validateAuthKey(std::optional<std::string_view> value) {
    const std::string_view key = ui::trimWhiteSpace(value.value_or(std::string_view{}));
    if (key.empty()) return "Tunnel Auth Key is required";
    // A key with a control character inside is a damaged paste or file (a
    // NUL there would cut it short on its way to the service): the message
    // asks for the full key, as for one that is too short.
    if (ui::utf16Length(key) < minimumAuthKeyLength || hasControlCharacter(key))
        return "Auth key looks too short — paste the full key";
    return std::nullopt;
}

}  // namespace kavro
