#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/element.h"
#include "ui/export.h"
#include "ui/render/image.h"

namespace ui {

// A picture from the asset store (AssetStore::current()), by key ("assets/branding/...png").
//
// Without a size it takes all the space it is given and covers it (scaled
// uniformly, centred, the overflow cropped). With only a width its height
// follows from the picture's aspect ratio. A picture that cannot be loaded
// takes the same space and draws nothing.
struct AssetImage {
    std::string asset;
    std::optional<float> width;
    std::optional<float> height;
    ImageFit fit = ImageFit::cover;
    InterpolationQuality quality = InterpolationQuality::medium;
    float opacity = 1;
};

UI_API std::unique_ptr<Element> makeElement(const AssetImage&);

// The decoded picture of an asset, decoded once and kept for the process;
// an invalid Image when it cannot be loaded.
UI_API const Image& assetImage(std::string_view key);
// Forgets the decoded pictures (tests that swap the asset store).
UI_API void clearAssetImageCache();

}  // namespace ui
