#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "ui/export.h"
#include "ui/render/geometry.h"

namespace ui {

// How a picture fills the destination rectangle given to Canvas::drawImage.
enum class ImageFit {
    // Scaled uniformly until it covers the whole rectangle, centred, and the
    // overflow cropped: never stretched, never letter-boxed.
    cover,
    // Scaled uniformly until it fits inside the rectangle, centred. Used for
    // "this width, height from the aspect ratio": give a rectangle of that
    // width and Image::heightForWidth.
    contain,
};

// Filtering used when a picture is scaled. none: nearest pixel; low:
// bilinear; medium and high: when shrinking, drawn from a copy averaged down
// to the target size (no pixel skipped, no shimmer), else bilinear.
enum class InterpolationQuality { none, low, medium, high };

// A decoded picture (PNG or anything else WIC decodes), independent of any
// render target: the Canvas makes and caches the device copy it needs.
class UI_API Image {
public:
    Image() = default;

    // Decodes `bytes`; the error text says what went wrong.
    static std::expected<Image, std::string> decode(std::span<const std::byte> bytes);

    bool isValid() const { return _impl != nullptr; }
    // Size in the picture's own pixels.
    int pixelWidth() const;
    int pixelHeight() const;
    float aspectRatio() const;  // width / height
    float heightForWidth(float width) const { return isValid() ? width / aspectRatio() : 0; }

    struct Impl;
    Impl* impl() const { return _impl.get(); }

private:
    std::shared_ptr<Impl> _impl;
};

}  // namespace ui
