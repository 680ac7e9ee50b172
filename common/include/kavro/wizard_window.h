#pragma once

// The wizard's window as both the host (which creates it) and the
// application (which prepares it) know it.

#include <string_view>

namespace kavro {

// The title, and the size of the client area in device-independent pixels.
inline constexpr std::string_view kWizardWindowTitle = "Setup - Kavro Proxy";
inline constexpr double kWizardWindowWidth = 760;
inline constexpr double kWizardWindowHeight = 540;

// The title as the host's window API takes it: the same ASCII characters.
inline constexpr std::wstring_view kWizardWindowTitleWide = L"Setup - Kavro Proxy";
static_assert([] {
    if (kWizardWindowTitle.size() != kWizardWindowTitleWide.size()) return false;
    for (std::size_t i = 0; i < kWizardWindowTitle.size(); ++i)
        if (static_cast<wchar_t>(kWizardWindowTitle[i]) != kWizardWindowTitleWide[i]) return false;
    return true;
}());

}  // namespace kavro
