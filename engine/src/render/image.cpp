/*
 * Decodes picture bytes through WIC into a premultiplied 32-bit bitmap held in memory, and makes
 * Direct2D bitmaps from it on demand. Image::decode fills a shared Impl whose size is known to be
 * non-zero, which the size getters and deviceCopy then read. deviceCopy looks in a small list of
 * earlier copies first, and otherwise uploads the source as it is or resizes it with areaAverage.
 * Failures in decoding come back as text, those in deviceCopy as null.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "render/image_impl.h"

namespace ui {
namespace {

using render::ComPtr;

// snprintf cuts a long text to fit the buffer and still ends it with a zero.
std::string hresultText(const char* what, HRESULT hr) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s (HRESULT 0x%08lX)", what, static_cast<unsigned long>(hr));
    return buffer;
}

// Averages every source pixel that a destination pixel covers (a box filter
// with fractional edges). Premultiplied pixels average correctly as they
// are. Used for down-scaling, where bilinear sampling would skip pixels and
// shimmer; WIC's scaler is no help as Wine's only does nearest neighbour.
std::vector<std::uint32_t> areaAverage(const std::vector<std::uint32_t>& src, int sw, int sh, int dw, int dh) {
    // Needs dw and dh above zero, as both are divisors below. `acc` holds one destination row,
    // four channel sums per pixel, and is cleared for each row.
    std::vector<std::uint32_t> dst(std::size_t(dw) * dh);
    double fx = double(sw) / dw, fy = double(sh) / dh;
    std::vector<double> acc(std::size_t(dw) * 4);
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0);
        double y0 = y * fy, y1 = (y + 1) * fy;
        // The lower bound truncates and the upper one rounds up, so partly covered rows are
        // visited too. min() with sh stops a rounding error in y1 from reading past the last row.
        for (int sy = int(y0); sy < std::min(sh, int(std::ceil(y1))); ++sy) {
            double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
            if (wy <= 0) continue;
            const std::uint32_t* row = src.data() + std::size_t(sy) * sw;
            for (int x = 0; x < dw; ++x) {
                double x0 = x * fx, x1 = (x + 1) * fx;
                double* a = &acc[std::size_t(x) * 4];
                for (int sx = int(x0); sx < std::min(sw, int(std::ceil(x1))); ++sx) {
                    // The weight is the overlap of the two pixels. Going from 3 wide to 2, fx is
                    // 1.5, so the first destination pixel takes source pixel 0 with weight 1 and
                    // pixel 1 with 0.5. With values 30 and 60 and no vertical scaling that sums to
                    // 60, and dividing by the area 1.5 gives 40.
                    double w = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    if (w <= 0) continue;
                    std::uint32_t p = row[sx];
                    a[0] += w * (p & 0xFF);
                    a[1] += w * (p >> 8 & 0xFF);
                    a[2] += w * (p >> 16 & 0xFF);
                    a[3] += w * (p >> 24);
                }
            }
        }
        double area = fx * fy;
        for (int x = 0; x < dw; ++x) {
            const double* a = &acc[std::size_t(x) * 4];
            // Adding 0.5 before the cast rounds to nearest; the clamp keeps a channel from
            // spilling into its neighbour's bits.
            auto ch = [&](int i) { return std::uint32_t(std::clamp(a[i] / area + 0.5, 0.0, 255.0)); };
            dst[std::size_t(y) * dw + x] = ch(0) | ch(1) << 8 | ch(2) << 16 | ch(3) << 24;
        }
    }
    return dst;
}

}  // namespace

std::expected<Image, std::string> Image::decode(std::span<const std::byte> bytes) {
    auto* system = render::RenderSystem::get();
    if (!system) return std::unexpected("the graphics system is not available");
    if (bytes.empty()) return std::unexpected("no picture data");
    auto* wic = system->wic.Get();

    ComPtr<IWICStream> stream;
    HRESULT hr = wic->CreateStream(stream.GetAddressOf());
    // WIC only reads through the pointer; it wants a non-const one.
    if (SUCCEEDED(hr)) {
        hr = stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<std::byte*>(bytes.data())),
                                          DWORD(bytes.size()));
    }
    ComPtr<IWICBitmapDecoder> decoder;
    if (SUCCEEDED(hr)) {
        hr = wic->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.GetAddressOf());
    }
    // Any failure up to here, creating the stream included, is reported with this text.
    if (FAILED(hr)) return std::unexpected(hresultText("the picture format is not recognised", hr));
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    // Only the first frame is used, so an animated picture shows as a still one.
    hr = decoder->GetFrame(0, frame.GetAddressOf());
    if (SUCCEEDED(hr)) hr = wic->CreateFormatConverter(converter.GetAddressOf());
    if (SUCCEEDED(hr)) {
        // deviceCopy and areaAverage count on this format: four bytes per pixel, colours already
        // multiplied by alpha.
        hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom);
    }
    // Decoded completely now: the caller's bytes may go away after this.
    auto impl = std::make_shared<Impl>();
    if (SUCCEEDED(hr)) hr = wic->CreateBitmapFromSource(converter.Get(), WICBitmapCacheOnLoad, impl->source.GetAddressOf());
    UINT w = 0, h = 0;
    if (SUCCEEDED(hr)) hr = impl->source->GetSize(&w, &h);
    if (FAILED(hr)) return std::unexpected(hresultText("the picture could not be decoded", hr));
    // Refusing empty pictures here keeps aspectRatio and the scaling from dividing by zero.
    if (w == 0 || h == 0) return std::unexpected("the picture is empty");
    impl->width = int(w);
    impl->height = int(h);
    // Atomic, so pictures decoded on different threads still get different serials; the first is
    // 1.
    static std::atomic<std::uint64_t> nextSerial{1};
    impl->serial = nextSerial++;
    Image image;
    image._impl = std::move(impl);
    return image;
}

int Image::pixelWidth() const { return _impl ? _impl->width : 0; }
int Image::pixelHeight() const { return _impl ? _impl->height : 0; }
// An Image without a picture counts as square, though its width and height are 0.
float Image::aspectRatio() const { return _impl ? float(_impl->width) / float(_impl->height) : 1.0f; }

// The bitmap returned belongs to `copies`, so a caller that keeps it beyond later calls needs its
// own reference.
ID2D1Bitmap* Image::Impl::deviceCopy(ID2D1RenderTarget* target, std::uint64_t targetId, int w, int h) {
    for (auto& copy : copies) {
        if (copy.targetId == targetId && copy.width == w && copy.height == h) return copy.bitmap.Get();
    }
    ComPtr<ID2D1Bitmap> bitmap;
    // At 96 DPI one bitmap pixel is one device-independent unit.
    D2D1_BITMAP_PROPERTIES props{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96.0f, 96.0f};
    if (w == width && h == height) {
        if (FAILED(target->CreateBitmapFromWicBitmap(source.Get(), &props, bitmap.GetAddressOf()))) return nullptr;
    } else {
        std::vector<std::uint32_t> pixels(std::size_t(width) * height);
        WICRect all{0, 0, width, height};
        if (FAILED(source->CopyPixels(&all, UINT(width * 4), UINT(pixels.size() * 4),
                                      reinterpret_cast<BYTE*>(pixels.data())))) {
            // Nothing is stored on failure, so the next call tries again.
            return nullptr;
        }
        auto scaled = areaAverage(pixels, width, height, w, h);
        if (FAILED(target->CreateBitmap(D2D1::SizeU(UINT32(w), UINT32(h)), scaled.data(), UINT32(w * 4), &props,
                                        bitmap.GetAddressOf()))) {
            return nullptr;
        }
    }
    // At most four copies are kept. The one added first goes, even if it was used last, since a
    // hit does not reorder the list.
    if (copies.size() >= 4) copies.erase(copies.begin());
    copies.push_back({targetId, w, h, bitmap});
    return bitmap.Get();
}

}  // namespace ui
