/*
 * Packs a colour into one 32-bit word; operations unpack its channels, compute in float and return
 * a new packed value, leaving the original unchanged.
 */
#pragma once

#include <cstdint>

namespace ui {

// A colour as 32-bit ARGB, straight (not premultiplied) alpha, sRGB.
struct Color {
    std::uint32_t value = 0xFF000000;

    static constexpr Color argb(std::uint32_t v) { return {v}; }
    // An opaque colour from 0xRRGGBB.
    static constexpr Color rgb(std::uint32_t v) { return {0xFF000000u | (v & 0xFFFFFFu)}; }
    static constexpr Color fromComponents(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return {std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b};
    }
    // The colour channels are zero too, so lerp from this to opaque white passes through
    // 0x80808080, a half-transparent grey.
    static constexpr Color transparent() { return {0}; }

    constexpr std::uint8_t a() const { return std::uint8_t(value >> 24); }
    // The narrowing cast drops the channels above this one, so no mask is needed.
    constexpr std::uint8_t r() const { return std::uint8_t(value >> 16); }
    constexpr std::uint8_t g() const { return std::uint8_t(value >> 8); }
    constexpr std::uint8_t b() const { return std::uint8_t(value); }

    constexpr Color withAlpha(std::uint8_t alpha) const { return {(value & 0xFFFFFFu) | std::uint32_t(alpha) << 24}; }
    // Scales the alpha by `opacity` (0..1).
    constexpr Color withOpacity(float opacity) const {
        // Clamped so that the product below stays within a byte; alpha 255 at 0.5 gives 127.5,
        // rounded to 128.
        float o = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
        return withAlpha(std::uint8_t(a() * o + 0.5f));
    }

    // Straight interpolation of all four channels, t in 0..1.
    static constexpr Color lerp(Color from, Color to, float t) {
        // The subtraction is done in int, so falling channels work: 200 to 100 at 0.25 gives 175.
        // Here t is not clamped.
        auto mix = [t](std::uint8_t p, std::uint8_t q) { return std::uint8_t(p + (q - p) * t + 0.5f); };
        return fromComponents(mix(from.a(), to.a()), mix(from.r(), to.r()), mix(from.g(), to.g()),
                              mix(from.b(), to.b()));
    }

    // `top` painted over this colour with source-over blending.
    constexpr Color blendedWith(Color top) const {
        float ta = top.a() / 255.0f, ba = a() / 255.0f;
        float oa = ta + ba * (1 - ta);
        // Both colours are fully transparent; returning here avoids dividing by zero below.
        if (oa <= 0) return transparent();
        auto ch = [&](std::uint8_t t, std::uint8_t b) {
            // Dividing by oa turns the alpha-weighted sum back into straight alpha.
            return std::uint8_t((t * ta + b * ba * (1 - ta)) / oa + 0.5f);
        };
        return fromComponents(std::uint8_t(oa * 255 + 0.5f), ch(top.r(), r()), ch(top.g(), g()), ch(top.b(), b()));
    }

    friend constexpr bool operator==(Color, Color) = default;
};

}  // namespace ui
