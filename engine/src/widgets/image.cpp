/*
 * Shows packaged images, keeping each decoded one in a map shared by all image elements. Layout
 * and paint both look the image up by key, so the first lookup loads and decodes it on the spot.
 * The map has no lock, so calls belong on one thread.
 */
#include "ui/widgets/image.h"

#include <map>
#include <span>

#include "ui/render/canvas.h"
#include "ui/io/asset_store.h"

namespace ui {
namespace {

std::map<std::string, Image, std::less<>>& cache() {
    static std::map<std::string, Image, std::less<>> images;
    return images;
}

class ImageElement final : public Element {
public:
    void paint(Canvas& canvas, Point origin) override {
        auto& w = widgetAs<AssetImage>();
        const Image& image = assetImage(w.asset);
        if (!image.isValid() || w.opacity <= 0) return;
        canvas.drawImage(image, Rect::fromOriginSize(origin, size()), w.fit, w.quality, w.opacity);
    }

protected:
    Size performLayout(const BoxConstraints& c) override {
        auto& w = widgetAs<AssetImage>();
        const Image& image = assetImage(w.asset);
        if (w.width && w.height) return c.constrain({*w.width, *w.height});
        if (w.width) return c.constrain({*w.width, image.heightForWidth(*w.width)});
        // An image that failed to load counts as square; a valid one of aspect 1.5 at height 200
        // becomes 300 wide.
        if (w.height) return c.constrain({*w.height * (image.isValid() ? image.aspectRatio() : 1), *w.height});
        Size natural{float(image.isValid() ? image.pixelWidth() : 0), float(image.isValid() ? image.pixelHeight() : 0)};
        // A bounded axis is filled whole; the pixel size matters only on an unbounded one.
        return {c.hasBoundedWidth() ? c.maxWidth : c.constrainWidth(natural.width),
                c.hasBoundedHeight() ? c.maxHeight : c.constrainHeight(natural.height)};
    }
};

}  // namespace

std::unique_ptr<Element> makeElement(const AssetImage&) { return std::make_unique<ImageElement>(); }

// The reference stays valid while other images are added, until clearAssetImageCache().
const Image& assetImage(std::string_view key) {
    auto& images = cache();
    auto found = images.find(key);
    if (found != images.end()) return found->second;
    Image image;
    if (auto bytes = AssetStore::current().load(key)) {
        auto decoded = Image::decode(std::as_bytes(std::span(*bytes)));
        if (decoded) image = std::move(*decoded);
    }
    // Failures are stored too, as an invalid image, so a missing asset is not retried at every
    // paint.
    return images.emplace(std::string(key), std::move(image)).first->second;
}

void clearAssetImageCache() { cache().clear(); }


}  // namespace ui
