#pragma once

#include <memory>
#include <vector>

#include "embedding/hosted_view.h"

namespace ui::embedding {

// A plain view window painted with GDI: the page background and, once the
// application has mounted content, its title. It renders frames without
// being visible, because the host shows its window only after the first one.
class PlaceholderView final : public HostedView {
public:
    // Null when the window cannot be created.
    static std::unique_ptr<PlaceholderView> create(int width, int height);
    ~PlaceholderView() override;

    HWND nativeWindow() const override { return window_; }
    void forceRedraw() override;
    void onNextFrame(std::function<void()> callback) override;
    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
    void reloadSystemFonts() override {}
    void mountPlaceholder(std::wstring title) override;

private:
    PlaceholderView() = default;
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    void paint(HDC dc, const RECT& area) const;
    void renderFrame();
    void scheduleFrame();

    HWND window_ = nullptr;
    bool mounted_ = false;
    bool framePending_ = false;
    std::wstring title_;
    std::vector<std::function<void()>> nextFrame_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui::embedding
