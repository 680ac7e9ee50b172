/*
 * Carries blocks of the last frame's pixels to new places in two steps: read copies each source
 * block from the WIC picture into a bitmap of the target, and draw paints those bitmaps at their
 * destinations. `_count` links the two, as read fills that many entries of `_pieces` and draw uses
 * them up. All sources are copied before anything is painted, so a block may overlap its own
 * destination.
 */
#include "render/pixel_moves.h"

namespace ui::render {

bool PixelMoves::read(IWICBitmap* picture, ID2D1RenderTarget* target, std::span<const PixelMove> moves) {
    _count = 0;
    if (!picture || !target) return false;
    UINT width = 0, height = 0;
    if (FAILED(picture->GetSize(&width, &height))) return false;
    WICRect all{0, 0, INT(width), INT(height)};
    ComPtr<IWICBitmapLock> lock;
    if (FAILED(picture->Lock(&all, WICBitmapLockRead, lock.GetAddressOf()))) return false;
    UINT stride = 0, size = 0;
    BYTE* data = nullptr;
    if (FAILED(lock->GetStride(&stride)) || FAILED(lock->GetDataPointer(&size, &data))) return false;
    PixelRect whole{0, 0, int(width), int(height)};
    float dpiX = 96, dpiY = 96;
    target->GetDpi(&dpiX, &dpiY);
    for (const PixelMove& move : moves) {
        PixelRect from = move.from();
        // One bad move fails the whole call, with the earlier pieces still counted, so draw must
        // not follow a false result.
        if (move.to.isEmpty() || !whole.contains(from) || !whole.contains(move.to)) return false;
        const BYTE* first = data + std::size_t(from.top) * stride + std::size_t(from.left) * 4;
        auto w = UINT32(from.width()), h = UINT32(from.height());
        if (_pieces.size() <= _count) _pieces.emplace_back();
        Piece& piece = _pieces[_count];
        D2D1_SIZE_U kept = piece.bitmap ? piece.bitmap->GetPixelSize() : D2D1_SIZE_U{0, 0};
        // A kept bitmap is reused if it is large enough both ways: 800 × 600 serves for 800 × 580,
        // but 810 × 100 needs a new one.
        if (kept.width >= w && kept.height >= h) {
            D2D1_RECT_U rows{0, 0, w, h};
            if (FAILED(piece.bitmap->CopyFromMemory(&rows, first, stride))) return false;
        } else {
            piece.bitmap.Reset();
            auto props = D2D1::BitmapProperties(target->GetPixelFormat(), dpiX, dpiY);
            if (FAILED(target->CreateBitmap({w, h}, first, stride, props, piece.bitmap.GetAddressOf()))) return false;
        }
        piece.to = move.to;
        ++_count;
    }
    return true;
}

void PixelMoves::draw(ID2D1RenderTarget* target) {
    float dpiX = 96, dpiY = 96;
    target->GetDpi(&dpiX, &dpiY);
    // Direct2D takes coordinates in units of 1/96 inch: at 144 dpi, pixel 150 becomes 100.
    float kx = 96 / dpiX, ky = 96 / dpiY;
    target->SetTransform(D2D1::Matrix3x2F::Identity());
    D2D1_ANTIALIAS_MODE mode = target->GetAntialiasMode();
    // Whole pixels onto whole pixels, one to one: nothing to blend at the
    // edges, nothing to filter.
    target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
    for (std::size_t i = 0; i < _count; ++i) {
        const Piece& piece = _pieces[i];
        PixelRect to = piece.to;
        D2D1_RECT_F dest{to.left * kx, to.top * ky, to.right * kx, to.bottom * ky};
        // Only the part filled by read, since a reused bitmap can be larger and hold older pixels
        // beyond it.
        D2D1_RECT_F source{0, 0, to.width() * kx, to.height() * ky};
        target->PushAxisAlignedClip(dest, D2D1_ANTIALIAS_MODE_ALIASED);
        target->DrawBitmap(piece.bitmap.Get(), dest, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, source);
        target->PopAxisAlignedClip();
    }
    target->SetAntialiasMode(mode);
    _count = 0;
}

}  // namespace ui::render
