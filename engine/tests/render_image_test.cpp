#include <cstring>
#include <fstream>
#include <iterator>

#include "render_test_support.h"

namespace {

using render_test::kBackground;
using ui::Color;

constexpr Color kRed = Color::rgb(0xFF0000), kGreen = Color::rgb(0x00FF00), kBlue = Color::rgb(0x0000FF);
constexpr Color kYellow = Color::rgb(0xFFFF00);

std::vector<std::byte> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Draws a picture with `draw`, saves it as PNG and decodes it again: the
// round trip through savePng and Image::decode is part of what is tested.
ui::Image makeImage(ui::Size size, const std::function<void(ui::Canvas&)>& draw, Color background = kGreen) {
    auto surface = std::make_unique<ui::OffscreenSurface>(size, 96);
    auto& canvas = surface->beginFrame();
    canvas.clear(background);
    draw(canvas);
    surface->endFrame();
    auto path = std::filesystem::temp_directory_path() / "kavro_render_image_test.png";
    auto saved = surface->savePng(path);
    EXPECT_TRUE(saved.has_value()) << saved.error();
    auto image = ui::Image::decode(readFile(path));
    std::filesystem::remove(path);
    EXPECT_TRUE(image.has_value()) << image.error();
    return image.value_or(ui::Image{});
}

// 200 × 100: red left quarter, green middle, blue right quarter, and a
// 40 × 40 yellow square in the centre.
ui::Image bands() {
    return makeImage({200, 100}, [](ui::Canvas& c) {
        c.fillRect({0, 0, 50, 100}, kRed);
        c.fillRect({150, 0, 50, 100}, kBlue);
        c.fillRect({80, 30, 40, 40}, kYellow);
    });
}

// The bounding box of the pixels near `color`, in physical pixels.
ui::Rect boundsOf(const ui::OffscreenSurface& s, Color color) {
    int l = 1 << 20, t = 1 << 20, r = -1, b = -1;
    auto pixels = s.pixels();
    for (int y = 0; y < s.pixelHeight(); ++y) {
        for (int x = 0; x < s.pixelWidth(); ++x) {
            if (render_test::distance(pixels[std::size_t(y) * s.pixelWidth() + x], color) < 60) {
                l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
            }
        }
    }
    return r < 0 ? ui::Rect{} : ui::Rect::fromLTRB(float(l), float(t), float(r + 1), float(b + 1));
}

TEST(RenderImage, DecodesAndRejects) {
    ui::Image image = bands();
    EXPECT_EQ(image.pixelWidth(), 200);
    EXPECT_EQ(image.pixelHeight(), 100);
    EXPECT_FLOAT_EQ(image.heightForWidth(380), 190);
    std::vector<std::byte> junk(64, std::byte{0x42});
    EXPECT_FALSE(ui::Image::decode(junk).has_value());
    EXPECT_FALSE(ui::Image::decode({}).has_value());
}

// Cover fills the whole rectangle, crops the overflow evenly on both sides,
// keeps the square square, and paints nothing outside the rectangle.
TEST(RenderImage, CoverCropsCentredAndNeverStretches) {
    ui::Image image = bands();
    struct Case {
        ui::Rect dest;
        bool redVisible;  // the wide rectangle shows the whole width
    };
    for (auto [dest, redVisible] : {Case{{10, 10, 100, 100}, false}, Case{{10, 10, 300, 60}, true},
                                    Case{{10, 10, 120, 200}, false}}) {
        for (float dpi : {96.0f, 144.0f}) {
            SCOPED_TRACE(testing::Message() << dest.width << "x" << dest.height << " at " << dpi);
            auto surface = render_test::render({340, 230}, dpi, [&](ui::Canvas& c) {
                c.drawImage(image, dest, ui::ImageFit::cover, ui::InterpolationQuality::medium);
            });
            float s = dpi / 96;
            ui::Rect square = boundsOf(*surface, kYellow);
            EXPECT_NEAR(square.width, square.height, 2);
            EXPECT_NEAR(square.center().x, (dest.x + dest.width / 2) * s, 1.5f);
            EXPECT_NEAR(square.center().y, (dest.y + dest.height / 2) * s, 1.5f);
            // The picture covers the rectangle exactly.
            EXPECT_EQ(surface->pixelAt(int(dest.x * s) - 1, int((dest.y + 5) * s)), kBackground);
            EXPECT_EQ(surface->pixelAt(int(dest.x * s) + 1, int(dest.y * s) - 1), kBackground);
            EXPECT_EQ(surface->pixelAt(int(dest.right() * s) + 1, int((dest.y + 5) * s)), kBackground);
            EXPECT_EQ(surface->pixelAt(int((dest.x + 5) * s), int(dest.bottom() * s) + 1), kBackground);
            EXPECT_NE(surface->pixelAt(int(dest.x * s) + 1, int(dest.y * s) + 1), kBackground);
            EXPECT_NE(surface->pixelAt(int(dest.right() * s) - 2, int(dest.bottom() * s) - 2), kBackground);
            Color leftEdge = surface->pixelAt(int(dest.x * s) + 1, int(dest.center().y * s));
            EXPECT_EQ(render_test::distance(leftEdge, kRed) < 40, redVisible) << render_test::hex(leftEdge);
        }
    }
}

// A fixed width with the height from the aspect ratio shows the whole
// picture; opacity blends it with what lies below.
TEST(RenderImage, FixedWidthAndOpacity) {
    ui::Image image = bands();
    ui::Rect dest{20, 20, 100, image.heightForWidth(100)};
    auto surface = render_test::render({140, 90}, 96, [&](ui::Canvas& c) {
        c.drawImage(image, dest, ui::ImageFit::contain, ui::InterpolationQuality::high);
        c.drawImage(image, {20, 75, 100, 10}, ui::ImageFit::cover, ui::InterpolationQuality::low, 0.3f);
    });
    ui::Rect square = boundsOf(*surface, kYellow);
    EXPECT_NEAR(square.width, 20, 1.5f);
    EXPECT_NEAR(square.height, 20, 1.5f);
    EXPECT_EQ(surface->pixelAt(22, 45), kRed);
    EXPECT_EQ(surface->pixelAt(117, 45), kBlue);
    EXPECT_COLOR_NEAR(surface->pixelAt(55, 80), kBackground.blendedWith(kGreen.withOpacity(0.3f)), 3);
}

// Shrinking a fine checkerboard: medium and high quality average it to grey,
// no filtering picks black or white pixels.
TEST(RenderImage, InterpolationQualityWhenShrinking) {
    ui::Image checker = makeImage({64, 64}, [](ui::Canvas& c) {
        for (int y = 0; y < 64; ++y) {
            for (int x = y % 2; x < 64; x += 2) c.fillRect({float(x), float(y), 1, 1}, Color::rgb(0xFFFFFF));
        }
    }, Color::rgb(0x000000));
    for (auto quality : {ui::InterpolationQuality::none, ui::InterpolationQuality::medium,
                         ui::InterpolationQuality::high}) {
        auto surface = render_test::render({16, 16}, 96, [&](ui::Canvas& c) {
            c.drawImage(checker, {0, 0, 16, 16}, ui::ImageFit::cover, quality);
        });
        int grey = 0;
        for (Color c : surface->pixels()) grey += std::abs(int(c.r()) - 128) < 24;
        if (quality == ui::InterpolationQuality::none) EXPECT_EQ(grey, 0);
        else EXPECT_EQ(grey, 256) << "quality " << int(quality);
    }
}

}  // namespace
