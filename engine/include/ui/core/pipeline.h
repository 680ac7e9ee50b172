#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/async/clock.h"
#include "ui/core/element.h"
#include "ui/core/input.h"
#include "ui/core/widget.h"
#include "ui/export.h"
#include "ui/render/color.h"
#include "ui/render/geometry.h"

namespace ui {

class Canvas;
class Ticker;
class FrameScheduler;
class InputRouter;
class FocusManager;

// One entry of a context menu.
struct MenuItem {
    std::string label;
    bool enabled = true;
};

// What a surface still shows of the previous frame when the next one is
// drawn: nothing (everything is repainted), its pixels, or its pixels and the
// means to move them (a scrolled area is moved rather than repainted).
enum class SurfacePixels { lost, kept, keptAndMovable };

// Whether focus given to an element shows its focus ring.
enum class FocusRing { hidden, shown };

// Which way focus moves through the reading order.
enum class FocusDirection { forward, backward };

// What a pipeline needs from whoever shows it: the view's window, or the
// test harness.
class UI_API PipelineHost {
public:
    virtual ~PipelineHost();
    // Something changed: draw a frame soon (once, however often asked).
    virtual void requestFrame() = 0;
    // Shows a context menu at `position` (view coordinates) and returns the
    // index of the chosen item, or nothing when dismissed.
    virtual std::optional<int> showContextMenu(Point position, const std::vector<MenuItem>& items);
    virtual void setCursor(CursorKind) {}
    // Text on the clipboard (UTF-8), and replacing it.
    virtual std::optional<std::string> clipboardText();
    virtual void setClipboardText(std::string_view text);
};

// Owns one tree of elements and runs its frames: rebuild what is dirty, lay
// out, paint, then the end-of-frame callbacks. Also routes input to the tree
// and keeps keyboard focus.
//
// Nothing happens by itself: a change asks the host for a frame
// (requestFrame, once until the frame is drawn) and the host calls
// drawFrame. Animations keep asking for frames only while they run.
class UI_API Pipeline {
public:
    explicit Pipeline(PipelineHost& host);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    PipelineHost& host() const { return _host; }

    // Mounts `root` (replacing the previous root) filling the view.
    void setRoot(const Widget& root);
    Element* root() const { return _root.get(); }

    // Colour behind everything; a Theme paints its page background over it.
    void setBackground(Color color);

    // --- frames ---
    void scheduleFrame();
    bool frameScheduled() const;
    // Rebuilds dirty components and lays the tree out at `size`.
    void buildAndLayout(Size size);
    // A whole frame: ticks animations, builds, lays out, paints all of
    // `canvas` and runs the end-of-frame callbacks.
    void drawFrame(Canvas& canvas, Size size);

    // A frame in three steps, for a surface that keeps its pixels between
    // frames and so needs only what changed repainted. prepareFrame ticks
    // animations, builds, lays out and notes what the frame draws; it
    // returns the areas (physical pixels at `dpi`) where that differs from
    // the previous frame: everything when the surface lost its pixels,
    // the size or DPI changed, or after repaintAll; nothing when nothing
    // visible changed. Then paintArea for each area, then finishFrame.
    // A surface that can move its pixels (SurfacePixels::keptAndMovable)
    // first moves those of lastFrameMoves (a scrolled area), which the areas
    // then leave out.
    std::vector<PixelRect> prepareFrame(Size size, float dpi, SurfacePixels surface = SurfacePixels::kept);
    void paintArea(Canvas& canvas, PixelRect area);
    void finishFrame();
    // The next frame repaints everything: for changes the frame's record
    // cannot see (the installed fonts) and surfaces that lost their pixels.
    void repaintAll();
    // What the last prepared frame had to repaint.
    const std::vector<PixelRect>& lastFrameAreas() const;
    // The pixels the last prepared frame moves before it paints its areas.
    const std::vector<PixelMove>& lastFrameMoves() const;
    // Called by whoever drew the frame once it has reached the screen (not
    // for a frame that was lost): runs the next-frame callbacks. They may
    // show or resize the window, which sends messages back into the
    // pipeline, so they never run while a frame is being drawn.
    void framePresented();
    // Runs once after the end of the next frame (scheduling it).
    void addPostFrameCallback(std::function<void()> callback);
    // The host's next-frame callback: runs once after the next frame has
    // been drawn and presented (see framePresented), without scheduling one.
    void onNextFrame(std::function<void()> callback);
    // Frames drawn so far.
    long frameCount() const;
    Size size() const;

    // --- input, in view coordinates ---
    void pointerMove(Point position, Modifiers modifiers = Modifiers::none);
    void pointerDown(Point position, MouseButton button, int clickCount = 1, Modifiers modifiers = Modifiers::none);
    void pointerUp(Point position, MouseButton button, Modifiers modifiers = Modifiers::none);
    // The pointer left the view.
    void pointerLeave();
    // The mouse wheel turned by `notches` (positive: away from the user).
    void wheel(Point position, float notches);
    // A key went down; returns whether something used it.
    bool keyDown(const KeyEvent& event);
    // Typed text (UTF-8), for the focused element.
    bool textInput(std::string_view text);
    // The view lost keyboard focus (the window deactivated): no caret.
    void setWindowFocused(bool focused);
    bool windowFocused() const;

    // --- focus ---
    Element* focused() const;
    // Focus set by the keyboard shows a focus ring; by the mouse it does not.
    bool focusVisible() const;
    // Whether a key (other than Shift, Ctrl or Windows alone) has been
    // pressed in this view: from then on focus that the program moves is
    // shown, as Windows shows keyboard cues from the first key on.
    bool keyboardUsed() const;
    void requestFocus(Element* element, FocusRing ring = FocusRing::hidden);
    void clearFocus();
    // Moves focus to the next (or previous) focusable element in reading
    // order; wraps around.
    void moveFocus(FocusDirection direction);

    // Hover state of an element (for looks that depend on it).
    bool isHovered(const Element* element) const;
    Point pointerPosition() const;
    // Whether the host needs to hear when the pointer leaves the view: only
    // while something under it shows a hover look or holds the pointer.
    // Over anything else, leaving changes nothing that shows, and asking for
    // the notice is not free everywhere (some systems poll the pointer for
    // as long as it is asked for).
    bool wantsPointerLeave() const;
    // Whether the pipeline takes the pointer to be over the view.
    bool pointerInside() const;

    // --- used by elements ---
    void scheduleBuild(Element* element);
    void elementUnmounted(Element* element);
    void addTicker(Ticker* ticker);
    void removeTicker(Ticker* ticker);
    // The element under a point (deepest first), for tests and input.
    HitTestResult hitTest(Point position) const;
    // Focusable elements in reading order.
    std::vector<Element*> focusOrder() const;

private:
    PipelineHost& _host;
    // Declared before the root so that they outlive its elements, whose
    // tickers and unmount notices reach them.
    std::unique_ptr<FrameScheduler> _frames;
    std::unique_ptr<InputRouter> _input;
    std::unique_ptr<FocusManager> _focus;
    std::unique_ptr<Element> _root;
};

// Something that runs once per frame while active (animations, the router's
// transition). Owned by an element or state; removes itself when destroyed.
class UI_API Ticker {
public:
    Ticker(Pipeline& pipeline, std::function<void(TimePoint)> onTick);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    void start();
    void stop();
    bool isActive() const { return _active; }
    void tick(TimePoint now) { _onTick(now); }

private:
    Pipeline& _pipeline;
    std::function<void(TimePoint)> _onTick;
    bool _active = false;
};

}  // namespace ui
