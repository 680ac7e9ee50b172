#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>

#include "render/font_families.h"
#include "render/render_system.h"
#include "render/text_layout_cache.h"
#include "ui/render/text.h"
#include "ui/text/utf8.h"

namespace ui {
namespace {

// Families tried in order when the requested one is missing. The first
// entries are what Windows 10 has; the later ones are what a Wine prefix or
// an older system is likely to have, so text is never set in a font
// DirectWrite invents (or not at all).
constexpr std::array proportionalChain{"Segoe UI", "Tahoma", "Liberation Sans", "DejaVu Sans", "Arial", "Verdana"};
constexpr std::array monospacedChain{"Cascadia Mono", "Consolas", "Liberation Mono", "DejaVu Sans Mono",
                                     "Courier New", "Lucida Console"};

bool looksMonospaced(std::string name) {
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* marker : {"mono", "consolas", "courier", "code", "console"}) {
        if (name.find(marker) != std::string::npos) return true;
    }
    return false;
}

struct FontState {
    render::ComPtr<IDWriteFontCollection> collection;
    std::map<std::string, std::string> resolved;
    std::map<std::pair<std::string, int>, render::VerticalMetrics> metrics;
};

FontState& state() {
    // Kept past the end of main on purpose, like the factories it came from.
    static FontState* s = new FontState;
    return *s;
}

IDWriteFontCollection* systemCollection() {
    auto& s = state();
    if (!s.collection) {
        auto* system = render::RenderSystem::get();
        if (!system || FAILED(system->dwrite->GetSystemFontCollection(s.collection.GetAddressOf(), TRUE))) {
            return nullptr;
        }
    }
    return s.collection.Get();
}

}  // namespace

bool isFontFamilyInstalled(const std::string& family) {
    auto* collection = systemCollection();
    if (!collection) return false;
    UINT32 index = 0;
    BOOL exists = FALSE;
    auto wide = toWide(family);
    return SUCCEEDED(collection->FindFamilyName(wide.c_str(), &index, &exists)) && exists;
}

std::string resolveFontFamily(const std::string& requested) {
    auto& s = state();
    if (auto it = s.resolved.find(requested); it != s.resolved.end()) return it->second;
    std::string choice = requested;
    if (!isFontFamilyInstalled(requested)) {
        auto pick = [&](const auto& chain) {
            for (const char* family : chain) {
                if (isFontFamilyInstalled(family)) return std::string(family);
            }
            return requested;  // nothing better: let DirectWrite do what it can
        };
        choice = looksMonospaced(requested) ? pick(monospacedChain) : pick(proportionalChain);
    }
    s.resolved.emplace(requested, choice);
    return choice;
}

void reloadSystemFonts() {
    auto& s = state();
    s.resolved.clear();
    s.metrics.clear();
    s.collection.Reset();
    // Layouts made before were shaped with the old fonts.
    invalidateTextLayouts();
}

namespace render {

VerticalMetrics fontVerticalMetrics(const std::string& family, int weight) {
    auto& s = state();
    auto key = std::pair{family, weight};
    if (auto it = s.metrics.find(key); it != s.metrics.end()) return it->second;
    VerticalMetrics out;
    auto* collection = systemCollection();
    UINT32 index = 0;
    BOOL exists = FALSE;
    ComPtr<IDWriteFontFamily> fontFamily;
    ComPtr<IDWriteFont> font;
    if (collection && SUCCEEDED(collection->FindFamilyName(toWide(family).c_str(), &index, &exists)) && exists &&
        SUCCEEDED(collection->GetFontFamily(index, fontFamily.GetAddressOf())) &&
        SUCCEEDED(fontFamily->GetFirstMatchingFont(DWRITE_FONT_WEIGHT(weight), DWRITE_FONT_STRETCH_NORMAL,
                                                   DWRITE_FONT_STYLE_NORMAL, font.GetAddressOf()))) {
        DWRITE_FONT_METRICS m{};
        font->GetMetrics(&m);
        if (m.designUnitsPerEm > 0) {
            out.ascent = float(m.ascent) / m.designUnitsPerEm;
            out.descent = float(m.descent) / m.designUnitsPerEm;
        }
    }
    s.metrics.emplace(key, out);
    return out;
}

}  // namespace render
}  // namespace ui
