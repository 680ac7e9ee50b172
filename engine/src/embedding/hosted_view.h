#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "ui/embedding.h"

namespace ui::embedding {

// What the embedding needs of a view beyond its window: frames, the host's
// next-frame hook, a first look at top-level messages, and fonts.
class HostedView : public EngineView {
public:
    // Renders a frame now when there is content; without content there is
    // nothing to show and no frame is rendered.
    virtual void forceRedraw() = 0;
    // `callback` runs once, from the event loop, after the next rendered frame.
    virtual void onNextFrame(std::function<void()> callback) = 0;
    virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                         LPARAM lparam) = 0;
    virtual void reloadSystemFonts() = 0;
};

}  // namespace ui::embedding
